// The zipping wizard's choice of encryption, beside the password in step 3:
// strong (WinZip AES-256) or compatible (ZipCrypto), with a line on who can open
// the chosen one (each button's tooltip has its own).
// AES-256 unless the user chose otherwise last time; an existing archive whose
// entries are encrypted is offered the method they already use.

#include "SettingsStore.h"
#include "qvfkzipctl.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace qvzip {

namespace {

// Where the last choice is kept: the zipping wizard's own settings.
const char *const kSettingsApplication = "zipping";
const char *const kSettingsKey = "Options";
const char *const kEncryptionValue = "Encryption";
const char *const kAes256 = "AES-256";
const char *const kZipCrypto = "ZipCrypto";

QLabel *explanation(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    return label;
}

}  // namespace

void TQVFKzip::buildEncryptionChoice(QBoxLayout *layout)
{
    rbStrongEncryption = new QRadioButton(QStringLiteral("S&trong (AES-256)"), pnlOptions);
    rbStrongEncryption->setObjectName(QStringLiteral("rbStrongEncryption"));
    rbCompatibleEncryption = new QRadioButton(QStringLiteral("Co&mpatible (ZipCrypto)"), pnlOptions);
    rbCompatibleEncryption->setObjectName(QStringLiteral("rbCompatibleEncryption"));
    auto *group = new QButtonGroup(pnlOptions);
    group->addButton(rbStrongEncryption);
    group->addButton(rbCompatibleEncryption);
    const QString strongText = QStringLiteral(
        "Opens in 7-Zip, WinRAR, PeaZip, this program, the GNOME and KDE archive tools, and on macOS with a "
        "third-party tool; not in the zip folder of Windows Explorer before Windows 11.");
    const QString compatibleText = QStringLiteral(
        "Opens in every zip tool, the zip folder of Windows Explorer included, but is weak: it can be broken "
        "in minutes.");
    rbStrongEncryption->setToolTip(strongText);
    rbCompatibleEncryption->setToolTip(compatibleText);
    // The step has room for one line of who can open it: the chosen method's.
    auto *note = explanation("lblEncryptionNote", QString(), pnlOptions);

    auto *row = new QHBoxLayout;
    row->addWidget(rbStrongEncryption);
    row->addSpacing(12);
    row->addWidget(rbCompatibleEncryption);
    row->addStretch(1);
    // The line belongs to the buttons: no gap between them.
    auto *choice = new QVBoxLayout;
    choice->setSpacing(0);
    choice->addLayout(row);
    choice->addWidget(note);
    layout->addLayout(choice);

    const bool compatible =
        SettingsStore(QString::fromLatin1(kSettingsApplication))
            .readString(QLatin1String(kSettingsKey), QLatin1String(kEncryptionValue), QLatin1String(kAes256))
        == QLatin1String(kZipCrypto);
    (compatible ? rbCompatibleEncryption : rbStrongEncryption)->setChecked(true);

    auto follow = [this, note, strongText, compatibleText] {
        note->setText(rbCompatibleEncryption->isChecked() ? compatibleText : strongText);
        // The choice means something only with a password.
        const bool withPassword = !txtPassword->text().trimmed().isEmpty();
        rbStrongEncryption->setEnabled(withPassword);
        rbCompatibleEncryption->setEnabled(withPassword);
        note->setEnabled(withPassword);
    };
    connect(txtPassword, &QLineEdit::textChanged, this, follow);
    connect(rbStrongEncryption, &QRadioButton::toggled, this, follow);
    follow();
}

AddEncryptionMethod TQVFKzip::chosenEncryption() const
{
    return rbCompatibleEncryption->isChecked() ? AddEncryptionMethod::ZipCrypto : AddEncryptionMethod::Aes256;
}

void TQVFKzip::rememberEncryption()
{
    SettingsStore store{QString::fromLatin1(kSettingsApplication)};
    store.writeString(QLatin1String(kSettingsKey), QLatin1String(kEncryptionValue),
                      QLatin1String(chosenEncryption() == AddEncryptionMethod::ZipCrypto ? kZipCrypto : kAes256));
    store.sync();
}

void TQVFKzip::offerEncryptionOfArchive(const QString &archive)
{
    // Once per archive name, so that coming back to the step keeps what the user chose.
    const QString path = QFileInfo(archive).absoluteFilePath();
    if (path == m_encryptionOfferedFor)
        return;
    m_encryptionOfferedFor = path;
    if (!QFileInfo(path).isFile())
        return;
    TZipMaster probe;
    probe.setUnattended(true);
    probe.OnMessage = [](TZipMaster *, int, const QString &) {};
    probe.setZipFilename(path);
    bool aes = false;
    bool zipCrypto = false;
    for (const ZipDirEntry &entry : probe.Entries()) {
        aes = aes || entry.isAesEncrypted();
        zipCrypto = zipCrypto || (entry.isEncrypted() && !entry.isAesEncrypted());
    }
    // Mixed: the stronger one.
    if (aes)
        rbStrongEncryption->setChecked(true);
    else if (zipCrypto)
        rbCompatibleEncryption->setChecked(true);
}

}  // namespace qvzip
