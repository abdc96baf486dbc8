#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace qvzip::testing {

// dovecot's POP3 server on 127.0.0.1 and a free port, run in the foreground from a
// temporary folder of its own (configuration, sockets, state, log, the users' passwords
// and mail) and stopped on destruction. Each user gets a Maildir holding the messages
// given, delivered as new mail. dovecot serves the mail as "nobody" and keeps its
// login processes away from root, so the harness must run as root (as CI does): the
// mail is handed to "nobody" and the folder opened to the unprivileged processes.
class Dovecot {
public:
    Dovecot() = default;
    ~Dovecot();
    Dovecot(const Dovecot &) = delete;
    Dovecot &operator=(const Dovecot &) = delete;

    // `users` are (name, password) pairs; a name or password may not hold ':'.
    // True once the port accepts connections.
    bool start(const QList<QPair<QString, QString>> &users, const QList<QByteArray> &messages = {});
    void stop();
    quint16 port() const { return m_port; }
    // The server's output and log, or why it could not be started (for failure messages).
    QString output();

private:
    bool prepare(const QList<QPair<QString, QString>> &users, const QList<QByteArray> &messages);
    bool writeConfiguration();
    bool launch();

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

}  // namespace qvzip::testing
