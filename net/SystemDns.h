#pragma once

#include <QString>
#include <QStringList>

namespace qvzip::net {

// The machine's DNS servers, in the order configured: the addresses of the
// "nameserver" lines of the resolver configuration file.
QStringList SystemDnsServers(const QString &resolvConf = QStringLiteral("/etc/resolv.conf"));

}  // namespace qvzip::net
