#pragma once

#include <QString>

namespace qvzip {

// The maker's and the hosting service's web presence, and the two DNS servers the
// mail component asks for mail exchangers unless the user names others. Compiled-in
// defaults that a file "site.conf" next to the program may override (keys of the same
// names).
struct SiteSettings {
    QString MakerSiteUrl;
    QString MakerSiteName;
    QString HostingSiteUrl;
    QString HostingSiteName;
    QString FtpAdvertUrl;
    QString HostingWapSiteName;
    QString DefaultDns1;  // dotted IPv4 addresses
    QString DefaultDns2;
    // Above this size (in MB, after Base64) the send-mail dialog warns that many mail
    // providers will refuse the message.
    int MailSizeWarningMB = 25;
    // The key of the older scrambled form of stored FTP passwords: 65 printable ASCII
    // characters without spaces. Such a password can only be read with the key that
    // wrote it, so an override that breaks the rule is ignored.
    QString PasswordScrambleKey;
};

// Whether `key` can serve as PasswordScrambleKey.
bool isValidScrambleKey(const QString &key);

// The settings in use: the defaults, overridden by "site.conf" in the program folder.
const SiteSettings &siteSettings();
// The defaults overridden by the keys found in `confFile` (an INI file; a missing or
// unreadable file leaves the defaults).
SiteSettings loadSiteSettings(const QString &confFile);

}  // namespace qvzip
