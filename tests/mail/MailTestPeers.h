#pragma once

#include "LoopbackServers.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <functional>

namespace qvzip::testing {

// The SMTP sink (aiosmtpd, tests/support/servers/smtp_server.py) on one loopback
// address; every accepted message lands in its mail folder with its envelope.
class SmtpSink {
public:
    bool start(const QStringList &extraArguments = {}, const QString &host = QStringLiteral("127.0.0.1"),
               quint16 port = 0);
    quint16 port() const { return m_port; }
    QString output() { return m_process.output(); }
    // Envelopes ({"mail_from", "rcpt_tos", "tls"}) and message files, in arrival order.
    QList<QJsonObject> envelopes() const;
    QStringList messageFiles() const;
    // The commands the server read, in order, each as "TLS <verb>" or "CLEAR <verb>".
    QStringList commands() const;

private:
    ServerProcess m_process;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
};

// A summary of a stored message as Python's email package reads it (message_summary.py).
QJsonObject SummariseMessage(const QString &path);

// A DNS server of our own for answers dnsmasq cannot give. `answer` gets each query
// and returns the answer datagram, or nothing to stay silent.
class ScriptedDns : public QObject {
public:
    bool bind(const QHostAddress &address, quint16 port = 0);
    quint16 port() const { return m_socket.localPort(); }
    std::function<QByteArray(const QByteArray &query)> answer;
    QList<QByteArray> queries;

    // Answer-building helpers: the query's ID and question echoed, RCODE and records.
    struct Record {
        quint16 type = 15;
        QString owner;         // empty: the question's name
        quint16 preference = 0;
        QString target;        // MX exchange or CNAME target; "." for the root
    };
    static QByteArray Answer(const QByteArray &query, const QList<Record> &records, int rcode = 0);
    static QString QuestionName(const QByteArray &query);

private:
    QUdpSocket m_socket;
};

// An SMTP peer that says everything right and keeps the connection open after 221.
class LingeringSmtpPeer : public QObject {
public:
    bool listen(quint16 port);
    int messages = 0;

private:
    QTcpServer m_server;
};

}  // namespace qvzip::testing
