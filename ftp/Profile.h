#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qvzip {

// One FTP server profile and its place in the user's "FTP" settings. Profiles live
// under "Profiles", one sub-key per profile named after it, every value a text:
// "Username", "Password", "HostName", "HostDirName", "Port", "PassiveMode",
// "ProxyServer", "UseProxyServer", "UseTLS" (flags "1"/"0"), "TrustedCertificate",
// "Protocol" ("FTP", "FTPS" or "SFTP"; missing in profiles stored before SFTP, which
// "UseTLS" alone then tells) and "TrustedHostKey"; "CurrentServer" on
// "Profiles" itself names the profile loaded or saved last. Profile names are matched
// without regard to the case of their ASCII letters, as a registry would, so a
// profile saved as "my site" overwrites a stored "My Site".
//
// The password is kept in memory as typed and stored only sealed for the user
// (Base64 text). A stored value that does not unseal is taken to be the older
// scrambled form and turned back with the site's PasswordScrambleKey; the next Save
// writes it sealed. The password is never written in clear.
class TProfile {
public:
    QString Name = QStringLiteral("Untitled");
    QString HostName;
    QString HostDirName;
    QString Password;
    QString Port = QStringLiteral("21");
    QString UserName;
    bool PassiveMode = true;
    QString ProxyServer;
    bool UseProxyServer = false;
    // FTPS: the control and data connections are secured with TLS.
    bool UseTLS = false;
    // The SHA-256 fingerprint of a server certificate the user chose to trust although
    // the system does not vouch for it ("AB:01:.."), or empty.
    QString TrustedCertificate;
    // SFTP (file transfer over SSH) instead of FTP; UseTLS, PassiveMode and the proxy
    // then play no part.
    bool UseSftp = false;
    // The SHA-256 fingerprint of the SSH host key the user trusted for this server
    // ("SHA256:" and the unpadded Base64, as ssh-keygen -l prints it), or empty.
    QString TrustedHostKey;

    // "FTP", "FTPS" or "SFTP", as stored under "Protocol".
    QString ProtocolName() const;
    void Clear();
    // Sets Name, records it as the current server and reads the profile; what is
    // missing reads as empty text, port "21" and every flag off.
    void Load(const QString &name);
    // Sets Name, records it as the current server and writes every field. False (with
    // a reason in `error`) when the password could not be sealed: then every other
    // value is written and the stored password is left as it was.
    bool Save(const QString &name, QString *error = nullptr);
    // Removes the stored profile, then Clear. "CurrentServer" is left alone.
    void Delete(const QString &name);

    bool operator==(const TProfile &) const = default;
};

// The program's one profile, cleared on first use.
TProfile &CurrentProfile();

// Replaces `names` with the stored profiles' names, in alphabetical order without
// regard to letter case, and returns the position of
// "CurrentServer" among them (letter case aside), or -1.
int LoadProfileNames(QStringList &names);

// False when the text holds " * / : < > ? \ or |.
bool IsValidName(const QString &text);

// The first entry equal to `text` when ASCII letter case is ignored, or -1.
int IndexOfText(const QStringList &list, const QString &text);

// The keyed byte scramble of the older stored password form; its own inverse.
QByteArray ScramblePassword(const QByteArray &text, const QByteArray &key);

// "Sorry, a <what> name cannot contain any of the following characters:" and the list.
QString RefusedNameMessage(const QString &what);

}  // namespace qvzip
