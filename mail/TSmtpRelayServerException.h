#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace qvzip {

// Why a mail run could not start ("Component is busy", "FROM property is empty", ...).
// Raised only by the component's setters and Send, never from its events.
class TSmtpRelayServerException : public std::exception {
public:
    explicit TSmtpRelayServerException(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString &Message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

}  // namespace qvzip
