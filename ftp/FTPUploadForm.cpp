/*
 * Builds the upload dialog: it creates the controls area by area, places them, paints their glyphs
 * and the banner, and wires their signals to the handlers and the session. Upload and cancel
 * clicks go straight to the session, while the other clicks go to handlers of the dialog itself.
 * The glyphs are vector drawings on a 16 by 16 grid inside an icon engine, and the banner is a
 * picture drawn anew at each showing. Closing passes through done(), which empties the extension
 * list, and destruction takes down the browser and the session before the controls.
 */
#include "FTPUploadForm.h"

#include "DialogService.h"
#include "FtpIcons.h"
#include "FTPDir.h"
#include "SharedRoutines.h"
#include "StatusLabel.h"
#include "UploadSession.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>


namespace qvzip {

namespace {

// Design sizes at 96 dpi; the layouts may grow with the font.
constexpr int kBorder = 8;
// Logical size, used both for the label and for the picture, so the banner fills its label exactly
// at any pixel ratio.
constexpr QSize kAdvertSize(160, 64);
constexpr int kListMinWidth = 440;
constexpr int kListMinHeight = 150;

// draw() holds one case per value; a value added here paints nothing until it gets a case there.
enum class Glyph { Add, Remove, Edit, Upload, Stop };

// The picture buttons' glyphs, painted at whatever size and pixel density asks for
// them, so they stay sharp on a scaled desktop; greyed when the button is disabled.
class GlyphEngine final : public QIconEngine {
public:
    explicit GlyphEngine(Glyph glyph) : m_glyph(glyph) {}
    // The glyph is the engine's only state, so a new engine with the same value is a full copy.
    QIconEngine *clone() const override { return new GlyphEngine(m_glyph); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const bool disabled = mode == QIcon::Disabled;
        // The painter belongs to the caller, so the shift, the scale, the pen and the brush set
        // below are undone by restore().
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The shift comes before the scale, so it counts in the caller's units and not in grid
        // units.
        painter->translate(rect.topLeft());
        // The shorter side sets the scale, which keeps the glyph square: a 24 by 24 rectangle
        // gives 1.5, so grid point (8, 13.5) lands at (12, 20.25). In a wider or taller rectangle
        // the glyph sits at the top left.
        const qreal side = std::min(rect.width(), rect.height());
        painter->scale(side / 16.0, side / 16.0);
        draw(*painter, disabled);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap picture(size);
        // A new pixmap has undefined content, so it must be cleared before the glyph, which leaves
        // parts of the square bare, is painted on it.
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        paint(&p, QRect(QPoint(), size), mode, state);
        return picture;
    }

private:
    // Gives a colour back unchanged for an enabled button, else its grey at alpha 150. The red
    // (198, 40, 40) of the Remove glyph has the weighted grey 94, so it becomes a translucent (94,
    // 94, 94).
    static QColor tone(QColor colour, bool disabled)
    {
        if (!disabled)
            return colour;
        const int grey = qGray(colour.rgb());
        return QColor(grey, grey, grey, 150);
    }

    // Coordinates here are grid units from 0 to 16, and pen widths scale along with them. Fills
    // and outlines go through tone(), so that the disabled look follows from the same drawing
    // code.
    void draw(QPainter &p, bool disabled) const
    {
        const QColor outline = tone(QColor(0x30, 0x30, 0x30), disabled);
        switch (m_glyph) {
        case Glyph::Add:
            p.setPen(QPen(tone(QColor(0x1f, 0x8a, 0x2e), disabled), 3.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
            p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
            break;
        case Glyph::Remove:
            p.setPen(QPen(tone(QColor(0xc6, 0x28, 0x28), disabled), 3.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
            p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
            break;
        // The braces give the path a scope of its own; without them the later case labels would
        // jump past its initialisation, which C++ forbids.
        case Glyph::Edit: {
            QPainterPath pencil;
            pencil.moveTo(2, 14);
            pencil.lineTo(3, 10.5);
            pencil.lineTo(11, 2.5);
            pencil.lineTo(13.5, 5);
            pencil.lineTo(5.5, 13);
            pencil.closeSubpath();
            p.setPen(QPen(outline, 1.0));
            p.setBrush(tone(QColor(0xf2, 0xb1, 0x34), disabled));
            p.drawPath(pencil);
            // This line across the shaft sets the pencil's point off from its body.
            p.drawLine(QPointF(3, 10.5), QPointF(5.5, 13));
            break;
        }
        case Glyph::Upload: {
            QPainterPath arrow;
            arrow.moveTo(8, 1);
            arrow.lineTo(14, 7.5);
            arrow.lineTo(10.5, 7.5);
            arrow.lineTo(10.5, 11);
            arrow.lineTo(5.5, 11);
            arrow.lineTo(5.5, 7.5);
            arrow.lineTo(2, 7.5);
            arrow.closeSubpath();
            p.setPen(QPen(outline, 0.8));
            p.setBrush(tone(QColor(0x2b, 0x6c, 0xb0), disabled));
            p.drawPath(arrow);
            // Only the brush changes here; the bar under the arrow keeps the arrow's outline pen.
            p.setBrush(tone(QColor(0x8a, 0x9b, 0xad), disabled));
            p.drawRoundedRect(QRectF(1.5, 12.5, 13, 2.5), 1, 1);
            break;
        }
        case Glyph::Stop:
            p.setPen(QPen(outline, 0.8));
            p.setBrush(tone(QColor(0xc6, 0x28, 0x28), disabled));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            // The cross does not go through tone(), which would make white translucent when
            // disabled. An opaque light grey keeps the cross visible on the greyed disc.
            p.setPen(QPen(disabled ? QColor(0xf0, 0xf0, 0xf0) : Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
            p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
            break;
        }
    }

    Glyph m_glyph;
};

QIcon GlyphIcon(Glyph glyph)
{
    // QIcon takes ownership of the engine, so nobody else deletes it.
    return QIcon(new GlyphEngine(glyph));
}

// The hosting offer: a banner in the hosting service's colours, drawn at the
// screen's pixel density.
QPixmap AdvertPicture(qreal pixelRatio)
{
    // The pixmap is sized in device pixels, then told its ratio, so all drawing below stays in the
    // 160 by 64 logical units. At a ratio of 1.5 it holds 240 by 96 pixels.
    QPixmap picture(kAdvertSize * pixelRatio);
    picture.setDevicePixelRatio(pixelRatio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 0.75 is half the pen width of 1.5, so the outline's outer edge meets the
    // picture's border and is not cut off.
    const QRectF frame(0.75, 0.75, kAdvertSize.width() - 1.5, kAdvertSize.height() - 1.5);
    QLinearGradient sky(0, 0, 0, kAdvertSize.height());
    sky.setColorAt(0, QColor(0x2b, 0x6c, 0xb0));
    sky.setColorAt(1, QColor(0x1a, 0x36, 0x5d));
    p.setPen(QPen(QColor(0x0f, 0x25, 0x40), 1.5));
    p.setBrush(sky);
    p.drawRoundedRect(frame, 8, 8);

    // A globe on the left.
    const QRectF globe(10, 14, 36, 36);
    p.setPen(QPen(QColor(0xd8, 0xe8, 0xf8), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(globe);
    // Narrowing the circle by 10 on both sides gives an ellipse 16 wide and 36 high, the globe's
    // curved meridian.
    p.drawEllipse(globe.adjusted(10, 0, -10, 0));
    p.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));
    p.drawLine(QPointF(globe.center().x(), globe.top()), QPointF(globe.center().x(), globe.bottom()));

    // The largest letters up to 14 pixels that fit, whatever the font.
    const QString offer = QStringLiteral("Web Hosting\nPackages!");
    // With the globe's right edge at 46, the text area starts at 52 and is 102 wide and 52 high,
    // leaving a margin of 6 on the right, above and below.
    const QRectF text(globe.right() + 6, 6, kAdvertSize.width() - globe.right() - 12, kAdvertSize.height() - 12);
    QFont font = QApplication::font();
    font.setBold(true);
    // Sizes are tried from large to small and the first fit wins. When not even 8 pixels fit, the
    // loop runs out with the font at 8 and the offer is drawn at that size.
    for (int pixels = 14; pixels >= 8; --pixels) {
        font.setPixelSize(pixels);
        if (text.contains(QFontMetricsF(font).boundingRect(text, Qt::AlignCenter, offer)))
            break;
    }
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(text, Qt::AlignCenter, offer);
    return picture;
}

// The button carries no caption, so callers add an accessible name or a tooltip to tell what it
// does.
QToolButton *PictureButton(const char *name, Glyph glyph, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(GlyphIcon(glyph));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    return button;
}

QPushButton *PushButton(const char *name, const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    // Enter presses the focused button only (see keyPressEvent): no button is the
    // dialog's default, so Enter in a list never starts or ends an upload.
    button->setAutoDefault(false);
    return button;
}

QLabel *Label(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

}  // namespace

// The order matters: layOut() and connectControls() use the controls that the build functions
// create, and LoadProfiles() comes last so that the rows it adds already get their icon through
// the connection on the box's model.
TfrmFTPUpload::TfrmFTPUpload(QWidget *parent) : QDialog(parent), BinaryExtensionsFolder(ProgramFolder())
{
    setObjectName(QStringLiteral("TfrmFTPUpload"));
    setWindowTitle(QStringLiteral("FTP Upload"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    pnlPublish = new QWidget(this);
    pnlPublish->setObjectName(QStringLiteral("pnlPublish"));
    buildProfileArea(pnlPublish);
    buildPublishArea(pnlPublish);
    buildSessionArea(pnlPublish);
    // Its parent is the dialog and not the panel, as it stands in a row of its own below the
    // panel.
    btnClose = PushButton("btnClose", QStringLiteral("Close"), this);
    layOut();

    Session = new UploadSession(*this, this);
    connectControls();
    LoadProfiles();
}

TfrmFTPUpload::~TfrmFTPUpload()
{
    // The browser calls into the session, and the session into the controls: the
    // browser goes first, then the session with its connection and its pending lists.
    delete Browser.data();
    // Deleting the session in this body, and not leaving it to the base destructors, means that
    // the dialog's view functions and controls still exist while the session shuts down.
    delete Session;
    Session = nullptr;
}

void TfrmFTPUpload::buildProfileArea(QWidget *panel)
{
    cbProfiles = new QComboBox(panel);
    cbProfiles->setObjectName(QStringLiteral("cbProfiles"));
    // The width follows from the 24 characters set below and not from the longest name, so a long
    // profile name cannot widen the dialog.
    cbProfiles->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbProfiles->setMinimumContentsLength(24);
    Label4 = Label("Label4", QStringLiteral("P&ublish Files to:"), panel);
    Label4->setBuddy(cbProfiles);

    btnProfileAdd = PictureButton("btnProfileAdd", Glyph::Add, panel);
    btnProfileAdd->setProperty("tag", 1);
    btnProfileAdd->setAccessibleName(QStringLiteral("Add server profile"));
    btnEditProfile = PictureButton("btnEditProfile", Glyph::Edit, panel);
    btnEditProfile->setProperty("tag", 0);
    btnEditProfile->setAccessibleName(QStringLiteral("Edit server profile"));
    btnRemoveProfile = PictureButton("btnRemoveProfile", Glyph::Remove, panel);
    btnRemoveProfile->setAccessibleName(QStringLiteral("Delete server profile"));

    imgAdvertisementOne = new QLabel(panel);
    imgAdvertisementOne->setObjectName(QStringLiteral("imgAdvertisementOne"));
    imgAdvertisementOne->setFixedSize(kAdvertSize);
    imgAdvertisementOne->setCursor(Qt::PointingHandCursor);
    imgAdvertisementOne->setToolTip(QStringLiteral("Click here for fabulous web hosting packages!"));
    // A QLabel has no clicked signal, so presses on the banner are caught in eventFilter().
    imgAdvertisementOne->installEventFilter(this);
}

void TfrmFTPUpload::buildPublishArea(QWidget *panel)
{
    lbPublish = new QListWidget(panel);
    lbPublish->setObjectName(QStringLiteral("lbPublish"));
    lbPublish->setSelectionMode(QAbstractItemView::SingleSelection);
    lbPublish->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Paths are never shortened; one that is too long is reached with the horizontal scroll bar.
    lbPublish->setTextElideMode(Qt::ElideNone);
    lbPublish->setIconSize(QSize(16, 16));
    lbPublish->setMinimumSize(kListMinWidth, kListMinHeight);
    Label10 = Label("Label10", QStringLiteral("&Files to Publish"), panel);
    // The buddy link makes the label's mnemonic, Alt+F, move the focus to the list.
    Label10->setBuddy(lbPublish);

    btnUploadAdd = PictureButton("btnUploadAdd", Glyph::Add, panel);
    btnUploadAdd->setToolTip(QStringLiteral("Add files to publish list"));
    btnUploadRemove = PictureButton("btnUploadRemove", Glyph::Remove, panel);
    btnUploadRemove->setToolTip(QStringLiteral("Delete selected file from publish list"));
    // Nothing is selected yet; lbPublishSelectionChange() switches the button from here on.
    btnUploadRemove->setEnabled(false);
}

void TfrmFTPUpload::buildSessionArea(QWidget *panel)
{
    btnPublishNow = PushButton("btnPublishNow", QStringLiteral("&Upload Now..."), panel);
    btnPublishNow->setIcon(GlyphIcon(Glyph::Upload));
    btnPublishNow->setIconSize(QSize(24, 24));
    btnPublishNow->setMinimumHeight(40);

    // One line: a long status must not make the dialog grow; it is cut with "..." and
    // read whole in its tooltip or behind "Details...".
    lblProgress = new StatusLabel(panel);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    QFont small = lblProgress->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    lblProgress->setFont(small);
    lblProgress->setMinimumWidth(200);
    // Measured after the smaller font is set, so the height fits that font, and the line keeps its
    // height while the text is empty.
    lblProgress->setMinimumHeight(lblProgress->fontMetrics().height());

    btnStatusDetails = PushButton("btnStatusDetails", QStringLiteral("&Details..."), panel);
    btnStatusDetails->setFont(small);
    btnStatusDetails->setToolTip(QStringLiteral("Show the whole status text"));
    btnStatusDetails->setEnabled(false);

    ProgressBar = new QProgressBar(panel);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setAlignment(Qt::AlignCenter);

    btnCancel = PushButton("btnCancel", QStringLiteral("&Cancel"), panel);
    btnCancel->setIcon(GlyphIcon(Glyph::Stop));
    btnCancel->setToolTip(QStringLiteral("Terminate the current upload session"));
    btnCancel->setEnabled(false);
}

// Puts the finished controls into nested layouts. Each row gives its spare width to one item, such
// as the profile box, the status line or the progress bar, while the buttons beside it keep their
// size.
void TfrmFTPUpload::layOut()
{
    auto *profileRow = new QHBoxLayout;
    profileRow->setSpacing(2);
    profileRow->addWidget(cbProfiles, 1);
    profileRow->addSpacing(4);
    for (QToolButton *b : {btnProfileAdd, btnEditProfile, btnRemoveProfile})
        profileRow->addWidget(b);

    auto *top = new QGridLayout;
    top->setHorizontalSpacing(12);
    top->setVerticalSpacing(3);
    top->addWidget(Label4, 0, 0);
    top->addLayout(profileRow, 1, 0);
    // The banner spans both rows of the second column, beside the label and the profile row; the
    // first column takes the spare width.
    top->addWidget(imgAdvertisementOne, 0, 1, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    top->setColumnStretch(0, 1);

    auto *listHead = new QHBoxLayout;
    listHead->setSpacing(2);
    listHead->addWidget(Label10, 1, Qt::AlignBottom);
    listHead->addWidget(btnUploadAdd);
    listHead->addWidget(btnUploadRemove);

    // The status line runs the dialog's whole width, so most texts are read whole.
    auto *statusLine = new QHBoxLayout;
    statusLine->setSpacing(4);
    statusLine->addWidget(lblProgress, 1);
    statusLine->addWidget(btnStatusDetails);

    auto *sessionRow = new QHBoxLayout;
    sessionRow->setSpacing(8);
    sessionRow->addWidget(btnPublishNow);
    sessionRow->addWidget(ProgressBar, 1);
    sessionRow->addWidget(btnCancel);

    auto *panel = new QVBoxLayout(pnlPublish);
    // The dialog's outer layout already supplies the border, so a margin here would double it.
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(4);
    panel->addLayout(top);
    panel->addSpacing(8);
    panel->addLayout(listHead);
    panel->addWidget(lbPublish, 1);
    panel->addSpacing(6);
    panel->addLayout(statusLine);
    panel->addLayout(sessionRow);

    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(btnClose);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    main->setSpacing(10);
    main->addWidget(pnlPublish);
    main->addLayout(closeRow);
    // The dialog always takes the size its layout asks for and cannot be resized by the user. A
    // control whose size hint grows therefore makes the whole window grow.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // Each call continues from the control the last one ended with; a gap would break the chain.
    // The publish list comes before its two buttons, although they stand above it.
    setTabOrder(cbProfiles, btnProfileAdd);
    setTabOrder(btnProfileAdd, btnEditProfile);
    setTabOrder(btnEditProfile, btnRemoveProfile);
    setTabOrder(btnRemoveProfile, lbPublish);
    setTabOrder(lbPublish, btnUploadAdd);
    setTabOrder(btnUploadAdd, btnUploadRemove);
    setTabOrder(btnUploadRemove, btnPublishNow);
    setTabOrder(btnPublishNow, btnStatusDetails);
    setTabOrder(btnStatusDetails, btnCancel);
    setTabOrder(btnCancel, btnClose);
}

void TfrmFTPUpload::connectControls()
{
    // The new index is dropped because the handler reads the current one from the box.
    connect(cbProfiles, &QComboBox::currentIndexChanged, this, [this] { cbProfilesChange(); });
    // Whoever adds a profile (the profile editor too), it shows with its picture.
    connect(cbProfiles->model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        // The range is inclusive at both ends, and a single signal may report several rows.
        for (int row = first; row <= last; ++row)
            cbProfiles->setItemIcon(row, FtpIcon(FtpImage::Profile));
    });
    connect(btnProfileAdd, &QToolButton::clicked, this, [this] { btnProfileEditClick(true); });
    connect(btnEditProfile, &QToolButton::clicked, this, [this] { btnProfileEditClick(false); });
    connect(btnRemoveProfile, &QToolButton::clicked, this, [this] { btnRemoveProfileClick(); });
    connect(btnUploadAdd, &QToolButton::clicked, this, [this] { btnUploadAddClick(); });
    connect(btnUploadRemove, &QToolButton::clicked, this, [this] { btnUploadRemoveClick(); });
    connect(lbPublish, &QListWidget::itemSelectionChanged, this, [this] { lbPublishSelectionChange(); });
    // Session is read at the time of the click, not when the connection is made.
    connect(btnPublishNow, &QPushButton::clicked, this, [this] { Session->StartUpload(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { Session->Cancel(); });
    connect(btnStatusDetails, &QPushButton::clicked, this, [this] { btnStatusDetailsClick(); });
    // reject() ends in done(), so this button clears the extension list too.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// QDialog leads accept(), reject() and the title bar's close button here, so this one override
// covers them all.
void TfrmFTPUpload::done(int result)
{
    BinaryExtensions.clear();
    QDialog::done(result);
}

void TfrmFTPUpload::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Redrawn at each showing, since the dialog may appear on a screen with another pixel ratio
    // than before.
    imgAdvertisementOne->setPixmap(AdvertPicture(devicePixelRatioF()));
    // Only the first showing centres the dialog; later ones leave it where the user moved it.
    if (!m_centred) {
        m_centred = true;
        // In an available area of 1920 by 1040 at the origin, whose centre is (959, 519), a dialog
        // of 500 by 400 goes to (709, 319).
        if (QScreen *shownOn = screen())
            move(shownOn->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
}

void TfrmFTPUpload::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier) {
        // As on the desktop the dialog was made for: Enter presses the focused button.
        if (auto *button = qobject_cast<QAbstractButton *>(focusWidget()); button && button->isEnabled())
            button->click();
        // Accepted even when no button has the focus, so a plain Enter in a list ends here. Other
        // keys, such as Escape, get QDialog's usual treatment.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace qvzip

#include "moc_FTPUploadForm.cpp"
