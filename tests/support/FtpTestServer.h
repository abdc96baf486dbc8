#pragma once

#include "LoopbackServers.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace qvzip::testing {

// pyftpdlib on a free loopback port, its root a fresh folder: "writer" (password
// "secret") may write, "reader" (same password) may only read. With TLS it presents a
// fresh self-signed certificate for "localhost" and refuses clear logins and clear
// data connections.
class FtpTestServer {
public:
    bool start(bool tls = false);
    quint16 port() const { return m_port; }
    QString root() const { return m_root.path(); }
    QString path(const QString &relative) const { return m_root.filePath(relative); }
    QString certificate() const { return m_certificate; }
    // The certificate's SHA-256 fingerprint as the openssl command prints it.
    QString fingerprint() const;
    QString output() { return m_process.output(); }

private:
    QTemporaryDir m_root;
    QTemporaryDir m_keys;
    QString m_certificate;
    ServerProcess m_process;
    quint16 m_port = 0;
};

// Files of the transfer tests.
QByteArray RandomBytes(qsizetype size, quint32 seed = 1234);
bool WriteWholeFile(const QString &path, const QByteArray &bytes);
QByteArray ReadWholeFile(const QString &path);  // "<missing>" when it cannot be read

}  // namespace qvzip::testing
