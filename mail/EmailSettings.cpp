/*
 * Fetches the default DNS servers from the site settings on each call and checks typed port
 * numbers.
 */
#include "EmailSettings.h"

#include "SiteSettings.h"

namespace qvzip {

QString DefaultDns1()
{
    return siteSettings().DefaultDns1;
}

QString DefaultDns2()
{
    return siteSettings().DefaultDns2;
}

std::optional<int> PortFromText(const QString &text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    // A failed toInt also yields 0, so ok alone tells "abc" from a valid "0".
    if (!ok || port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

}  // namespace qvzip
