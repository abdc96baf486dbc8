#pragma once

#include <QString>

namespace qvzip {

// The maker's and the hosting service's web presence. Compiled-in defaults that a
// file "site.conf" next to the program may override (keys of the same names).
struct SiteSettings {
    QString MakerSiteUrl;
    QString MakerSiteName;
    QString HostingSiteUrl;
    QString HostingSiteName;
    QString FtpAdvertUrl;
    QString HostingWapSiteName;
};

// The settings in use: the defaults, overridden by "site.conf" in the program folder.
const SiteSettings &siteSettings();
// The defaults overridden by the keys found in `confFile` (an INI file; a missing or
// unreadable file leaves the defaults).
SiteSettings loadSiteSettings(const QString &confFile);

}  // namespace qvzip
