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

const SiteSettings &siteSettings();

}  // namespace qvzip
