#include "SystemDns.h"

#include <QFile>
#include <QHostAddress>

namespace qvzip::net {

QStringList SystemDnsServers(const QString &resolvConf)
{
    QStringList servers;
    QFile file(resolvConf);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return servers;
    // A resolver file is a few lines; a huge one is not a resolver file.
    const QByteArray text = file.read(1 << 20);
    for (const QByteArray &raw : text.split('\n')) {
        const QList<QByteArray> words = raw.simplified().split(' ');
        if (words.size() < 2 || words.at(0) != "nameserver")
            continue;
        // An IPv6 address may carry a zone ("fe80::1%eth0"); QHostAddress keeps it.
        const QString address = QString::fromLatin1(words.at(1));
        if (!QHostAddress(address).isNull())
            servers << address;
    }
    return servers;
}

}  // namespace qvzip::net
