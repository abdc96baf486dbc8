/*
 * Builds a fixed-size dialog in its constructor: text labels, links whose addresses come from
 * siteSettings(), and two buttons. A click on a link hands its address to ShellOpen. The
 * re-associate button starts a program through ShellOpen too, with a callback that shows either
 * the failure or the success text. The success text and the program's path come from static
 * methods, which need no dialog.
 */
#include "AboutZipForm.h"

#include "DesktopOpener.h"
#include "DialogService.h"
#include "SharedRoutines.h"
#include "SiteSettings.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvzip {

namespace {

// The label is owned by `parent`, which is also the context of the connection, so the link's
// handler ends with it.
QLabel *linkLabel(QWidget *parent, const char *name, const QString &text, const QString &url)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Address and text are escaped since both end up in rich text. The two-argument arg() fills
    // both places in one pass, so a "%20" in an address is not taken for a place to fill.
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped()));
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setCursor(Qt::PointingHandCursor);
    label->setAlignment(Qt::AlignHCenter);
    // The address opened is the setting itself, not whatever the label's text holds.
    QObject::connect(label, &QLabel::linkActivated, parent, [parent, url] { ShellOpen(parent, url); });
    return label;
}

// The address as people write it: without the scheme and the final slash.
QString shownAddress(const QString &url)
{
    QString shown = url;
    for (const char *scheme : {"https://", "http://"}) {
        if (shown.startsWith(QLatin1String(scheme)))
            shown = shown.mid(int(qstrlen(scheme)));
    }
    if (shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    return shown;
}

}  // namespace

TfrmAboutZip::TfrmAboutZip(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmAboutZip"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    const SiteSettings &site = siteSettings();

    lblAppName = new QLabel(this);
    lblAppName->setObjectName(QStringLiteral("lblAppName"));
    QFont bold = lblAppName->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    lblAppName->setFont(bold);
    lblAppName->setAlignment(Qt::AlignHCenter);
    lblAppName->setText(QStringLiteral("Quorvane Free Fardelkit 2.0"));

    Label1 = new QLabel(QStringLiteral("Made with care by Quorvane Software"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignHCenter);

    HTMLabel1 = linkLabel(this, "HTMLabel1", shownAddress(site.MakerSiteUrl), site.MakerSiteUrl);
    HTMLabel2 = linkLabel(this, "HTMLabel2", QStringLiteral("Click Here to get more really Cool Software"),
                          site.MakerSiteUrl);

    Label2 = new QLabel(QStringLiteral("Host Your Website:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignHCenter);
    HTMLabel3 = linkLabel(this, "HTMLabel3", shownAddress(site.HostingSiteUrl), site.HostingSiteUrl);

    btnReAssociate = new QPushButton(QStringLiteral("Re-associate .zip files"), this);
    btnReAssociate->setObjectName(QStringLiteral("btnReAssociate"));
    // A push button in a dialog is otherwise auto-default: Enter would press this one while it has
    // the focus. This way Enter goes to the default button, "Cool !".
    btnReAssociate->setAutoDefault(false);
    btnOk = new QPushButton(QStringLiteral("Cool !"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);

    // The About box may be closed before reassoc has finished: a failure is told
    // all the same.
    connect(btnReAssociate, &QPushButton::clicked, this, [this] {
        const OpenOutcome tellFailure = TellOpenFailure(
            this, QStringLiteral("Could not re-associate .zip files by running ") + ReassociationProgram());
        // The callback may outlive the dialog, so it captures no `this`. The QPointer turns null
        // when the dialog is destroyed, and the message is then shown without an owner.
        QPointer<QWidget> owner(this);
        ShellOpen(this, ReassociationProgram(), ShowMode::Normal, [tellFailure, owner](const QString &failure) {
            // An empty text means success.
            if (!failure.isEmpty()) {
                tellFailure(failure);
                return;
            }
            dialogs().plainMessage(owner ? owner.data() : nullptr, ReassociatedText());
        });
    });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnReAssociate);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->addWidget(lblAppName);
    layout->addWidget(Label1);
    layout->addWidget(HTMLabel1);
    layout->addSpacing(6);
    layout->addWidget(HTMLabel2);
    layout->addSpacing(6);
    layout->addWidget(Label2);
    layout->addWidget(HTMLabel3);
    layout->addStretch(1);
    layout->addLayout(buttons);

    setMinimumSize(258, 177);
    // The layout's hint counts only above the floor: a hint of 300 by 150 gives 300 by 177.
    setFixedSize(sizeHint().expandedTo(QSize(258, 177)));
}

QString TfrmAboutZip::ReassociatedText()
{
    // What reassoc does: the opener of zip files for this user, and the two actions
    // for each of the file managers it finds.
    return QStringLiteral("qvzip now opens .zip files for you.\n\nThe file managers found here (Nautilus, Dolphin, "
                          "Thunar) now offer \"Compress with qvzip\" and \"Extract with qvzip\" in their menus.");
}

QString TfrmAboutZip::ReassociationProgram()
{
    // Joined without a separator, so ProgramFolder() has to end with one.
    return ProgramFolder() + QStringLiteral("reassoc");
}

void TfrmAboutZip::keyPressEvent(QKeyEvent *event)
{
    // "Cool !" is the cancel button as well: Esc presses it and closes with OK.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog itself would reject on Esc; the click takes the same way as the button and ends
        // in accept().
        btnOk->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace qvzip
