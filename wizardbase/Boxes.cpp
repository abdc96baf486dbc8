#include "Boxes.h"

#include "DialogService.h"
#include "SharedRoutines.h"
#include "SiteSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <exception>

namespace qvzip {

namespace {

// Runs an event handler; whatever it throws goes to the error reporter and the
// caller carries on.
void runGuarded(TBox *box, const TBox::Notify &handler)
{
    if (!handler)
        return;
    // The message box hangs on the owner: the panel itself may be half built or half
    // destroyed at this point.
    QWidget *parent = box->parentWidget();
    try {
        handler(box);
    } catch (const std::exception &e) {
        reportError(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(parent, QStringLiteral("Unknown error"));
    }
}

}  // namespace

TBox::TBox(QWidget *owner) : QWidget(owner)
{
    setAutoFillBackground(true);
}

TBox::~TBox()
{
    fireDestroy();
}

void TBox::destroy(TBox *box)
{
    if (!box)
        return;
    box->fireDestroy();
    delete box;
}

void TBox::fireCreate()
{
    runGuarded(this, OnCreate);
}

void TBox::fireDestroy()
{
    if (m_destroyFired)
        return;
    m_destroyFired = true;
    runGuarded(this, OnDestroy);
}

void TBox::leaveWizard(bool wantsToClose)
{
    WantsToClose = wantsToClose;
    if (OnCancelWizard)
        OnCancelWizard(this);
}

void TBox::buildWizardSkeleton(const QString &picture)
{
    setMinimumSize(kWidth, kHeight);

    lblStepCaption = new QLabel(this);
    lblStepCaption->setObjectName(QStringLiteral("lblStepCaption"));
    QFont bold = lblStepCaption->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    lblStepCaption->setFont(bold);
    lblStepCaption->setMinimumSize(491, 20);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(115, 226);
    Image1->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    if (!picture.isEmpty())
        Image1->setPixmap(QPixmap(picture).scaled(115, 226, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    stepPages = new QStackedWidget(this);
    stepPages->setObjectName(QStringLiteral("stepPages"));
    stepPages->setMinimumSize(380, 226);

    pnlButtonHost = new QWidget(this);
    pnlButtonHost->setObjectName(QStringLiteral("pnlButtonHost"));
    pnlButtonHost->setFixedHeight(41);

    const SiteSettings &site = siteSettings();
    lblMoreLink = new QLabel(pnlButtonHost);
    lblMoreLink->setObjectName(QStringLiteral("lblMoreLink"));
    lblMoreLink->setText(QStringLiteral("Click Here to get more <a href=\"%1\">really Cool Software</a>  \u00AB")
                             .arg(site.MakerSiteUrl.toHtmlEscaped()));
    lblMoreLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(lblMoreLink, &QLabel::linkActivated, this, [this](const QString &url) { ShellOpen(this, url); });

    auto makeButton = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, pnlButtonHost);
        b->setObjectName(QLatin1String(name));
        b->setMinimumSize(75, 25);
        return b;
    };
    btnBack = makeButton("btnBack", QStringLiteral("&Back"));
    btnNext = makeButton("btnNext", QStringLiteral("&Next"));
    btnClose = makeButton("btnClose", QStringLiteral("Close"));

    auto *strip = new QHBoxLayout(pnlButtonHost);
    strip->setContentsMargins(8, 4, 8, 4);
    strip->addWidget(lblMoreLink);
    strip->addStretch(1);
    strip->addWidget(btnBack);
    strip->addWidget(btnNext);
    strip->addWidget(btnClose);

    auto *middle = new QHBoxLayout;
    middle->addWidget(Image1, 0, Qt::AlignTop);
    middle->addWidget(stepPages, 1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 0);
    outer->addWidget(lblStepCaption);
    outer->addLayout(middle, 1);
    outer->addWidget(pnlButtonHost);
}

}  // namespace qvzip
