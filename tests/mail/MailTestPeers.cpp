/*
 * Gives mail tests the far ends they talk to: an SMTP server run as a Python child process, a DNS
 * responder scripted by the test, and an SMTP peer that never hangs up. The child process is
 * observed through the files it leaves in its temporary folder, which the accessors read afresh at
 * each call. The other two run on Qt signals inside the test, so they answer only while the test's
 * event loop turns.
 */
#include "MailTestPeers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QtEndian>

namespace qvzip::testing {

bool SmtpSink::start(const QStringList &extraArguments, const QString &host, quint16 port)
{
    if (!m_dir.isValid())
        return false;
    // A port that was free when picked can be taken before the child binds it, so each retry picks
    // a new one. A port fixed by the caller is tried once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = port ? port : FreeTcpPort();
        QStringList arguments = {ServerScriptsFolder() + QStringLiteral("/smtp_server.py"),
                                 QStringLiteral("--host"), host,
                                 QStringLiteral("--port"), QString::number(m_port),
                                 QStringLiteral("--maildir"), m_dir.path()};
        arguments << extraArguments;
        if (m_process.start(SystemPython(), arguments, QStringLiteral("READY")))
            return true;
        if (port)
            break;
    }
    return false;
}

// Sorting is by file name, so arrival order holds only while the server's names sort that way.
QStringList SmtpSink::messageFiles() const
{
    QStringList files;
    const QStringList names = QDir(m_dir.path()).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        files << m_dir.filePath(name);
    return files;
}

// A log that cannot be opened gives the same empty list as a server that read no command.
QStringList SmtpSink::commands() const
{
    QFile file(m_dir.filePath(QStringLiteral("commands.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QList<QJsonObject> SmtpSink::envelopes() const
{
    QList<QJsonObject> result;
    const QStringList names = QDir(m_dir.path()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            result << QJsonDocument::fromJson(file.readAll()).object();
    }
    return result;
}

QJsonObject SummariseMessage(const QString &path)
{
    QProcess python;
    python.start(SystemPython(), {QStringLiteral(QVZIP_MAIL_TEST_DIR "/message_summary.py"), path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

bool ScriptedDns::bind(const QHostAddress &address, quint16 port)
{
    if (!m_socket.bind(address, port))
        return false;
    QObject::connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
        // One readyRead can stand for several datagrams, so the queue is drained here.
        while (m_socket.hasPendingDatagrams()) {
            QByteArray query(int(m_socket.pendingDatagramSize()), Qt::Uninitialized);
            QHostAddress from;
            quint16 fromPort = 0;
            m_socket.readDatagram(query.data(), query.size(), &from, &fromPort);
            // Recorded before `answer` runs, so queries left without a reply are counted too.
            queries << query;
            const QByteArray reply = answer ? answer(query) : QByteArray();
            if (!reply.isEmpty())
                m_socket.writeDatagram(reply, from, fromPort);
        }
    });
    return true;
}

namespace {

void AppendU16(QByteArray &out, quint16 value)
{
    out.append(char(value >> 8)).append(char(value & 0xff));
}

// Writes length-prefixed labels and a closing zero: "a.example" becomes 1 'a' 7 'example' 0.
// Labels must stay within 63 bytes, as the length's top two bits mark a pointer.
void AppendName(QByteArray &out, const QString &name)
{
    if (name != u".") {
        for (const QString &label : name.split(u'.', Qt::SkipEmptyParts)) {
            const QByteArray bytes = label.toLatin1();
            out.append(char(bytes.size())).append(bytes);
        }
    }
    out.append('\0');
}

}  // namespace

// Walks the labels that follow the 12-byte header; a 3-byte label at 12 puts the next length at
// 16.
QString ScriptedDns::QuestionName(const QByteArray &query)
{
    QStringList labels;
    for (int at = 12; at < query.size() && query.at(at) != 0; at += 1 + quint8(query.at(at)))
        labels << QString::fromLatin1(query.mid(at + 1, quint8(query.at(at))));
    return labels.join(u'.');
}

QByteArray ScriptedDns::Answer(const QByteArray &query, const QList<Record> &records, int rcode)
{
    // The question ends after its name's zero byte and four bytes of type and class.
    int questionEnd = 12;
    while (questionEnd < query.size() && query.at(questionEnd) != 0)
        questionEnd += 1 + quint8(query.at(questionEnd));
    // For "a.b" the walk stops at 16, so the question ends at 21.
    questionEnd += 5;
    QByteArray out = query.left(2);
    // 0x8180 marks a response with recursion desired and available; the RCODE fills the low four
    // bits, so 3 gives 0x8183.
    AppendU16(out, quint16(0x8180 | rcode));
    AppendU16(out, 1);
    AppendU16(out, quint16(records.size()));
    AppendU16(out, 0);
    AppendU16(out, 0);
    out += query.mid(12, questionEnd - 12);
    for (const Record &record : records) {
        if (record.owner.isEmpty())
            AppendU16(out, 0xC00C);  // the question's name
        else
            AppendName(out, record.owner);
        AppendU16(out, record.type);
        AppendU16(out, 1);
        // The time to live, 0x0e10 or 3600 seconds; the explicit length keeps the leading zero
        // bytes.
        out.append(QByteArray("\0\0\x0e\x10", 4));
        // Built apart because its length must precede it. Only MX (15) puts a preference before
        // the name.
        QByteArray data;
        if (record.type == 15)
            AppendU16(data, record.preference);
        AppendName(data, record.target);
        AppendU16(out, quint16(data.size()));
        out += data;
    }
    return out;
}

bool LingeringSmtpPeer::listen(quint16 port)
{
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return false;
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        QTcpSocket *socket = m_server.nextPendingConnection();
        // Each connection has its own flag, kept alive by the handler that captures it.
        auto inData = std::make_shared<bool>(false);
        socket->write("220 lingering peer\r\n");
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, inData] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine();
                // Message lines get no reply until the lone dot, so a body line reading "QUIT" is
                // not a command.
                if (*inData) {
                    if (line == ".\r\n") {
                        *inData = false;
                        ++messages;
                        socket->write("250 queued\r\n");
                    }
                } else if (line.startsWith("DATA")) {
                    *inData = true;
                    socket->write("354 go on\r\n");
                } else if (line.startsWith("QUIT")) {
                    socket->write("221 bye, but the line stays open\r\n");
                } else {
                    socket->write("250 ok\r\n");
                }
            }
        });
    });
    return true;
}

}  // namespace qvzip::testing
