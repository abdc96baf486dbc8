// The zipping wizard's choice of encryption, beside the password in step 3:
// strong (WinZip AES-256) or compatible (ZipCrypto), each with who can open it.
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
    auto *strongNote = explanation(
        "lblStrongEncryption",
        QStringLiteral("Opens in 7-Zip, WinRAR, PeaZip, this program, the GNOME and KDE archive tools, and on "
                       "macOS with a third-party tool; not in the zip folder of Windows Explorer before Windows 11."),
        pnlOptions);
    rbCompatibleEncryption = new QRadioButton(QStringLiteral("Co&mpatible (ZipCrypto)"), pnlOptions);
    rbCompatibleEncryption->setObjectName(QStringLiteral("rbCompatibleEncryption"));
    auto *compatibleNote = explanation(
        "lblCompatibleEncryption",
        QStringLiteral("Opens in every zip tool, the zip folder of Windows Explorer included, but is weak: "
                       "it can be broken in minutes."),
        pnlOptions);
    auto *group = new QButtonGroup(pnlOptions);
    group->addButton(rbStrongEncryption);
    group->addButton(rbCompatibleEncryption);

    // The notes stand under their buttons' texts.
    const int indent = rbStrongEncryption->sizeHint().height();
    strongNote->setContentsMargins(indent, 0, 0, 0);
    compatibleNote->setContentsMargins(indent, 0, 0, 0);
    layout->addWidget(rbStrongEncryption);
    layout->addWidget(strongNote);
    layout->addWidget(rbCompatibleEncryption);
    layout->addWidget(compatibleNote);

    const bool compatible =
        SettingsStore(QLatin1String(kSettingsApplication))
            .readString(QLatin1String(kSettingsKey), QLatin1String(kEncryptionValue), QLatin1String(kAes256))
        == QLatin1String(kZipCrypto);
    (compatible ? rbCompatibleEncryption : rbStrongEncryption)->setChecked(true);

    // The choice means something only with a password.
    auto follow = [this, strongNote, compatibleNote] {
        const bool withPassword = !txtPassword->text().trimmed().isEmpty();
        for (QWidget *w : {static_cast<QWidget *>(rbStrongEncryption), static_cast<QWidget *>(strongNote),
                           static_cast<QWidget *>(rbCompatibleEncryption), static_cast<QWidget *>(compatibleNote)})
            w->setEnabled(withPassword);
    };
    connect(txtPassword, &QLineEdit::textChanged, this, follow);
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
        if (!entry.isEncrypted())
            continue;
        if (entry.CompressionMethod == 99)
            aes = true;
        else
            zipCrypto = true;
    }
    // Mixed: the stronger one.
    if (aes)
        rbStrongEncryption->setChecked(true);
    else if (zipCrypto)
        rbCompatibleEncryption->setChecked(true);
}

}  // namespace qvzip
