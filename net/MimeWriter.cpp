#include "MimeWriter.h"

#include "MimeEncoding.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qvzip::net {

namespace {

constexpr qsizetype kBase64LineLength = 60;   // 45 bytes of the file
constexpr qint64 kBlockSize = 45 * 1456;       // a whole number of lines: blocks join seamlessly

qint64 Base64Length(qint64 bytes)
{
    return (bytes + 2) / 3 * 4;
}

qint64 WireSize(const QList<QByteArray> &lines)
{
    qint64 size = 0;
    for (const QByteArray &line : lines)
        size += line.size() + 2;
    return size;
}

// RFC 2045 token: what a charset label may be made of.
bool IsToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c > 0x20 && c < 0x7F && std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
    });
}

bool IsDomainName(QByteArrayView name)
{
    if (name.isEmpty() || name.size() > 253)
        return false;
    for (const QByteArray &label : name.toByteArray().split('.')) {
        if (label.isEmpty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
                return false;
        }
    }
    return true;
}

QByteArray MessageIdDomain(const QString &wanted)
{
    const QByteArray ace = QUrl::toAce(wanted.trimmed());
    return IsDomainName(ace) ? ace : QByteArray("localhost");
}

QByteArray UniqueLeftPart()
{
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    return QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex() + '.'
        + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
}

struct EncodedBody {
    QByteArray charset;
    QList<QByteArray> lines;
    bool quotedPrintable = false;
};

constexpr qsizetype kMaxSevenBitLine = 998;

// The body in the wanted charset when that holds every character, else in UTF-8; then
// quoted-printable when anything in it is not plain 7bit text.
EncodedBody EncodeBody(const QStringList &body, const QString &wantedCharset)
{
    EncodedBody encoded;
    const QByteArray label = wantedCharset.trimmed().toLatin1();
    bool usable = IsToken(label);
    const bool ascii = label.compare("us-ascii", Qt::CaseInsensitive) == 0
        || label.compare("ascii", Qt::CaseInsensitive) == 0;
    const auto known = QStringConverter::encodingForName(ascii ? "ISO-8859-1" : label.constData());
    // "System" and "Locale" name a machine's setting, not a charset a reader knows.
    if (known && *known == QStringConverter::System)
        usable = false;
    if (usable) {
        QStringEncoder encoder(ascii ? "ISO-8859-1" : label.constData());
        // Mail text needs a charset that writes ASCII as ASCII (not UTF-16 or UTF-32).
        usable = encoder.isValid() && QByteArray(encoder.encode(u"Az09 =.-")) == "Az09 =.-";
        // Qt's Latin-1 encoder stands '?' in silently for what it cannot hold.
        const char16_t highest = ascii ? 0x7F : (known && *known == QStringConverter::Latin1) ? 0xFF : 0xFFFF;
        for (qsizetype i = 0; usable && i < body.size(); ++i) {
            const QString &line = body[i];
            usable = std::all_of(line.begin(), line.end(), [highest](QChar c) { return c.unicode() <= highest; });
            encoded.lines.append(encoder.encode(line));
            usable = usable && !encoder.hasError();
        }
    }
    if (usable) {
        encoded.charset = label;
    } else {
        encoded.charset = "utf-8";
        encoded.lines.clear();
        for (const QString &line : body)
            encoded.lines.append(line.toUtf8());
    }

    // 7bit allows no byte above 127, no NUL, no CR or LF but as a line's end, and no
    // line over 998 bytes (RFC 5322, 2.1.1; receivers refuse longer ones). Callers may
    // hand over lines of up to 1021 characters: quoted-printable carries them in short
    // lines and gives them back whole.
    encoded.quotedPrintable = std::any_of(encoded.lines.begin(), encoded.lines.end(), [](const QByteArray &line) {
        return line.size() > kMaxSevenBitLine || std::any_of(line.begin(), line.end(), [](char c) {
                   return uchar(c) >= 0x80 || c == 0 || c == '\r' || c == '\n';
               });
    });
    if (encoded.quotedPrintable) {
        QList<QByteArray> lines;
        for (const QByteArray &line : encoded.lines)
            MimeEncoding::AppendQuotedPrintable(line, lines);
        encoded.lines = lines;
    }
    return encoded;
}

struct Attachment {
    QString path;
    QList<QByteArray> partHeader;  // from the empty line before the boundary to the one after the fields
};

}  // namespace

struct MimeWriter::Impl {
    // Lines waiting to go out: the message's header and body first, then each part's
    // header, at last the closing boundary.
    QList<QByteArray> queue;
    qsizetype queued = 0;

    QList<Attachment> attachments;
    qsizetype nextAttachment = 0;
    QByteArray boundary;
    bool closed = false;

    // The attachment being sent: its file, what is left to read, the block just read
    // and its Base64 text, handed out a line at a time.
    QFile file;
    bool fileOpen = false;
    qint64 unread = 0;
    QByteArray block;
    QByteArray encoded;
    qsizetype encodedAt = 0;

    bool failed = false;
    QString error;
    qint64 estimate = 0;

    bool fail(const QString &reason)
    {
        failed = true;
        error = QStringLiteral("Cannot read the attachment %1: %2").arg(QDir::toNativeSeparators(file.fileName()), reason);
        file.close();
        fileOpen = false;
        encoded.clear();
        encodedAt = 0;
        queue.clear();
        queued = 0;
        return false;
    }

    // The next line of Base64 (the block holds them with their CR LF), copied into the
    // caller's array, which keeps its capacity from one line to the next.
    void takeEncodedLine(QByteArray &line)
    {
        const qsizetype n = std::min(kBase64LineLength, encoded.size() - encodedAt - 2);
        line.resize(n);
        std::memcpy(line.data(), encoded.constData() + encodedAt, size_t(n));
        encodedAt += n + 2;
    }

    bool startAttachment(const Attachment &attachment);
    // Reads the next block of the file into `out` as Base64 lines (the array keeps its
    // capacity from one block to the next).
    bool readBlock(QByteArray &out);
    bool nextSlow(QByteArray &line);
};

bool MimeWriter::Impl::startAttachment(const Attachment &attachment)
{
    file.setFileName(attachment.path);
    const QFileInfo info(attachment.path);
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("it is not a regular file"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    fileOpen = true;
    // A file that grows while it is sent goes out with the size it had when its part
    // started: what it gains later waits for the next message, and a file that keeps
    // growing cannot hold the message up.
    unread = file.size();
    block.reserve(kBlockSize);
    queue = attachment.partHeader;
    queued = 0;
    return true;
}

bool MimeWriter::Impl::readBlock(QByteArray &out)
{
    const qint64 wanted = std::min(kBlockSize, unread);
    block.resize(wanted);
    qint64 got = 0;
    while (got < wanted) {
        const qint64 n = file.read(block.data() + got, wanted - got);
        if (n < 0)
            return fail(file.errorString());
        if (n == 0)
            return fail(QStringLiteral("the file became shorter while it was being sent"));
        got += n;
    }
    unread -= wanted;
    out.resize(0);
    MimeEncoding::AppendBase64Lines(QByteArrayView(block.constData(), wanted), out);
    return true;
}

bool MimeWriter::Impl::nextSlow(QByteArray &line)
{
    for (;;) {
        if (failed || (closed && queued >= queue.size()))
            return false;
        if (queued < queue.size()) {
            line = queue[queued++];
            if (queued == queue.size()) {
                queue.clear();  // the body goes as soon as it is out
                queued = 0;
            }
            return true;
        }
        if (fileOpen) {
            if (encodedAt < encoded.size()) {
                takeEncodedLine(line);
                return true;
            }
            if (unread > 0) {
                if (!readBlock(encoded))
                    return false;
                encodedAt = 0;
                continue;
            }
            file.close();
            fileOpen = false;
            encoded.clear();
            encodedAt = 0;
            continue;
        }
        if (nextAttachment < attachments.size()) {
            if (!startAttachment(attachments[nextAttachment++]))
                return false;
            continue;
        }
        if (!attachments.isEmpty()) {
            queue = {QByteArray(), "--" + boundary + "--"};
            queued = 0;
        }
        closed = true;
    }
}

MimeWriter::MimeWriter(MimeMessage message) : d(std::make_unique<Impl>())
{
    const QDateTime when = message.date.isValid() ? message.date.toLocalTime() : QDateTime::currentDateTime();
    const EncodedBody body = EncodeBody(message.body, message.charset);
    const QByteArray textType = message.html ? "text/html" : "text/plain";
    const QByteArray textContentType = "Content-Type: " + textType + "; charset=\"" + body.charset + '"';
    const bool multipart = !message.attachments.isEmpty();
    d->boundary = BoundaryFor(when).toLatin1();

    QList<QByteArray> &lines = d->queue;
    lines += MimeEncoding::AddressField("From", message.headerFrom);
    lines += MimeEncoding::AddressField("To", message.headerTo, MimeEncoding::DisplayNames::AsTyped);
    lines += MimeEncoding::UnstructuredField("Subject", message.subject);
    lines += "Mime-Version: 1.0";
    if (multipart) {
        lines += "Content-Type: multipart/mixed;";
        lines += "\tboundary=\"" + d->boundary + '"';
    } else {
        lines += textContentType;
        if (body.quotedPrintable)
            lines += "Content-Transfer-Encoding: quoted-printable";
    }
    lines += "Date: " + MimeEncoding::Rfc5322Date(when);
    lines += "Message-ID: <" + UniqueLeftPart() + '@' + MessageIdDomain(message.messageIdDomain) + '>';
    lines += QByteArray();
    if (multipart) {
        lines += "This is a multipart MIME message.";
        lines += QByteArray();
        lines += "--" + d->boundary;
        lines += textContentType;
        lines += body.quotedPrintable ? "Content-Transfer-Encoding: quoted-printable" : "Content-Transfer-Encoding: 7bit";
        lines += QByteArray();
    }
    lines += body.lines;
    d->estimate = WireSize(lines);

    for (const QString &path : std::as_const(message.attachments)) {
        Attachment attachment;
        attachment.path = path;
        const QFileInfo info(path);
        QList<QByteArray> &part = attachment.partHeader;
        part += QByteArray();
        part += "--" + d->boundary;
        part += "Content-Type: application/octet-stream;";
        part += MimeEncoding::FileNameParameter("name", info.fileName());
        part += "Content-Transfer-Encoding: base64";
        part += "Content-Disposition: attachment;";
        part += MimeEncoding::FileNameParameter("filename", info.fileName());
        part += QByteArray();
        const qint64 base64 = Base64Length(info.isFile() ? info.size() : 0);
        d->estimate += WireSize(part) + base64 + 2 * ((base64 + kBase64LineLength - 1) / kBase64LineLength);
        d->attachments.append(attachment);
    }
    if (multipart)
        d->estimate += 2 + d->boundary.size() + 6;  // "" and "--boundary--"
}

MimeWriter::~MimeWriter() = default;

bool MimeWriter::nextLine(QByteArray &line)
{
    // Base64 text is left only while an attachment's lines go out, after its fields.
    if (d->encodedAt < d->encoded.size()) {
        d->takeEncodedLine(line);
        return true;
    }
    return d->nextSlow(line);
}

bool MimeWriter::nextLines(QByteArray &lines)
{
    if (d->encodedAt < d->encoded.size()) {
        lines = d->encoded.mid(d->encodedAt);
        d->encodedAt = d->encoded.size();
        return true;
    }
    // Between the part's fields and its end: the next block straight into the caller's
    // array, with no copy in between.
    if (d->fileOpen && d->queue.isEmpty() && d->unread > 0 && !d->failed)
        return d->readBlock(lines);
    return d->nextSlow(lines);
}

bool MimeWriter::failed() const
{
    return d->failed;
}

QString MimeWriter::error() const
{
    return d->error;
}

qint64 MimeWriter::sizeEstimate() const
{
    return d->estimate;
}

QString MimeWriter::BoundaryFor(const QDateTime &localTime)
{
    const QDateTime local = localTime.toLocalTime();
    char stamp[32];
    const int length = std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d", local.date().month(),
                                     local.date().day(), local.date().year() % 100, local.time().hour(),
                                     local.time().minute());
    return QStringLiteral("= Multipart Boundary ") + QString::fromLatin1(stamp, std::clamp(length, 0, 31));
}

}  // namespace qvzip::net
