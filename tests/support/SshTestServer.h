#pragma once

#include "LoopbackServers.h"

#include <QString>
#include <QTemporaryDir>

namespace qvzip::testing {

// OpenSSH's own server (/usr/sbin/sshd, internal-sftp only) on a free loopback port,
// with a host key of its own (ed25519) and a fresh folder every login starts in.
//
// Run as root it logs in the system user "qvzipsftp" (made here with useradd when
// missing, its shell nologin, so no other sshd gives it anything) with a password
// drawn once per machine and kept in a root-only file; and any user by the test's
// key. As another user only the key login of that user works.
class SshTestServer {
public:
    bool start();
    // Stops the server (its connections go with it) and starts it again on the same
    // port, with a new host key when `newHostKey`.
    bool restart(bool newHostKey = false);
    void stop();
    bool running() const { return m_process.running(); }
    // Stops (SIGSTOP) or goes on with (SIGCONT) the processes serving the connections,
    // the listener left alone: a server that no longer answers.
    void freezeConnections(bool frozen);

    quint16 port() const { return m_port; }
    QString root() const { return m_root.path(); }
    QString path(const QString &relative) const { return m_root.filePath(relative); }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // The test's key pair ("id_ed25519" and ".pub" in keyFolder(), no passphrase),
    // which the server takes for every user.
    QString keyFolder() const { return m_keys.path(); }
    QString clientKey() const { return m_keys.filePath(QStringLiteral("id_ed25519")); }
    // Adds a public key file to the keys the server takes.
    bool authorize(const QString &publicKeyFile);
    // The host key as ssh-keygen -l prints its fingerprint, and its known_hosts line.
    QString hostKeyFingerprint() const;
    QString knownHostsLine() const;
    QString output() { return m_process.output(); }

private:
    bool prepareUser();
    bool makeHostKey();
    bool launch();

    QTemporaryDir m_root;
    QTemporaryDir m_config;
    QTemporaryDir m_keys;
    ServerProcess m_process;
    quint16 m_port = 0;
    QString m_user;
    QString m_password;
};

// An ssh-agent of the test's own, holding the keys given to add().
class SshAgent {
public:
    bool start();
    bool add(const QString &keyFile);
    QString socket() const { return m_dir.filePath(QStringLiteral("agent.sock")); }
    QString output() { return m_process.output(); }

private:
    QTemporaryDir m_dir;
    ServerProcess m_process;
};

// Runs a program to its end; its exit code, or -1. Output merged into `output`.
int RunProgram(const QString &program, const QStringList &arguments, QString *output = nullptr,
               const QByteArray &input = {});

}  // namespace qvzip::testing
