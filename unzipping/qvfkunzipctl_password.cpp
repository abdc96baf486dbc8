// The unzipping wizard's password: asked for before a run that reaches encrypted
// entries, and proved on one of them before anything is written, so that a wrong
// password never leaves half an extraction behind.

#include "qvfkunzipctl.h"

#include "ContentsModel.h"
#include "DialogService.h"
#include "ZipMstr.h"

#include <QFileInfo>

namespace qvzip {

namespace {

constexpr int kPasswordTries = 3;

// What the extraction library says about an encrypted entry when the password does
// not open it. A wrong password passes the one-byte check of traditional encryption
// once in 256 times and then fails on the data, so the data faults count too: the
// entry being tested is encrypted, and a damaged one would fail the run anyway. A
// WinZip AES entry's verifier is the proof: after it, a fault is damage.
bool refusesPassword(int code, bool aes)
{
    const LibraryFault fault = LibraryFaultOf(code);
    return aes ? fault == LibraryFault::WrongPassword : fault != LibraryFault::Other;
}

bool plainlyWrong(int code)
{
    return LibraryFaultOf(code) == LibraryFault::WrongPassword;
}

}  // namespace

void TQVFKunzip::forgetPassword()
{
    m_passwordKnown = false;
    zmUnZip->setPassword(QString());
}

int TQVFKunzip::passwordProbeRow(const std::vector<int> &rows) const
{
    // The smallest encrypted file with data: quick to test, and the data's own check
    // backs up the password's.
    int probe = -1;
    for (int row : rows) {
        const ContentsRow &r = contents->row(row);
        if (!r.Encrypted)
            continue;
        const auto better = [&](const ContentsRow &than) {
            if ((r.Size > 0) != (than.Size > 0))
                return r.Size > 0;
            return r.Size < than.Size;
        };
        if (probe < 0 || better(contents->row(probe)))
            probe = row;
    }
    return probe;
}

TQVFKunzip::PasswordCheck TQVFKunzip::checkPassword(const QString &storedName, bool aes)
{
    const QString baseDir = zmUnZip->ExtrBaseDir();
    const ExtrOpts options = zmUnZip->ExtrOptions();
    zmUnZip->setExtrBaseDir(QString());  // a test writes nothing and needs no folder
    zmUnZip->setExtrOptions(ExtrTest);
    zmUnZip->setFSpecArgs({storedName});
    m_checkingPassword = true;
    m_checkReachedLibrary = false;
    m_checkFailureCode = 0;
    m_checkFailureText.clear();
    const bool wasRunning = m_running;
    if (!wasRunning)
        setRunning(true);
    zmUnZip->Extract();
    if (!wasRunning)
        setRunning(false);
    m_checkingPassword = false;
    zmUnZip->setExtrBaseDir(baseDir);
    zmUnZip->setExtrOptions(options);
    if (!m_checkReachedLibrary)
        return PasswordCheck::NotChecked;
    return refusesPassword(m_checkFailureCode, aes) ? PasswordCheck::Wrong : PasswordCheck::Opens;
}

bool TQVFKunzip::ensurePassword(const std::vector<int> &rows)
{
    const int probe = passwordProbeRow(rows);
    if (probe < 0 || m_passwordKnown)
        return true;
    const QString archive = QFileInfo(m_zipFileName).fileName();
    const QString caption = QStringLiteral("Password Required");
    QString label = QStringLiteral("The zip file %1 is protected by a password.\n\nPassword:").arg(archive);
    for (int attempt = 1; attempt <= kPasswordTries; ++attempt) {
        const std::optional<QString> answer = dialogs().inputText(this, caption, label, QString(), true);
        if (!answer) {
            forgetPassword();  // an answer tried before must not reach a later run
            return false;      // the user changed their mind; that needs no message
        }
        zmUnZip->setPassword(*answer);
        switch (checkPassword(contents->storedName(probe), contents->row(probe).Aes)) {
        case PasswordCheck::Opens:
            m_passwordKnown = true;
            return true;
        case PasswordCheck::NotChecked:
            // The component has already said why the library could not run; the
            // extraction would only say it again.
            forgetPassword();
            return false;
        case PasswordCheck::Wrong:
            break;
        }
        label = QStringLiteral("The password is wrong. Please try again.\n\nPassword:");
    }
    forgetPassword();
    QString text = QStringLiteral("The password is wrong. Nothing was un-zipped from %1.").arg(archive);
    if (!plainlyWrong(m_checkFailureCode) && !m_checkFailureText.isEmpty())
        text += QStringLiteral("\n\n") + m_checkFailureText;
    dialogs().plainMessage(this, text);
    return false;
}

void TQVFKunzip::notePasswordCheckMessage(int errCode, const QString &message)
{
    if (errCode == 0 || m_checkFailureCode != 0)
        return;
    m_checkFailureCode = errCode;
    m_checkFailureText = message;
}

void TQVFKunzip::noteRunRefusedPassword(int errCode)
{
    // Entries locked with another password than the one proved: the next run asks.
    if (LibraryFaultOf(errCode) == LibraryFault::WrongPassword)
        m_passwordKnown = false;
}

}  // namespace qvzip
