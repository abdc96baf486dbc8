// "list": the archive's directory read through the archive component, the way
// the wizards read it (setting ZipFilename runs List).
#include "Commands.h"

#include "EntryPath.h"
#include "ZipMessages.h"
#include "ZipMstr.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>

namespace qvzip::bench {

namespace {

// Names and messages whole, with control characters as \xNN (a NUL as \x00).
QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Extraction refuses such a name as an error, so the listing reports it as one too.
// A folder entry made only of "." and "/" names the destination itself.
bool judgeName(const ZipDirEntry &entry, QStringList &messages)
{
    const std::string name = entry.FileName.toStdString();
    const bool destinationItself = !name.empty() && name.front() != '/' && name.back() == '/'
                                && name.find_first_not_of("./") == std::string::npos
                                && name.find("..") == std::string::npos;
    std::vector<std::string> components;
    std::string reason;
    if (destinationItself || engine::EntryPath::clean(name, entry.HostSystem, components, reason))
        return true;
    messages << QStringLiteral("unsafe name, extraction refuses it (%1): %2")
                    .arg(QString::fromStdString(reason), printable(entry.FileName));
    return false;
}

} // namespace

int runList(const std::vector<std::string> &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: zipbench list ARCHIVE\n");
        return 2;
    }
    // The component shows a busy cursor, which needs a GUI application; no
    // window ever opens.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "zipbench";
    char *argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);

    TZipMaster zip;
    zip.setUnattended(true);
    // Warnings (bytes after the archive, a directory not at its stored offset)
    // leave the exit status at 0, as test and extract do on the same archive.
    QStringList messages;
    bool errorSeen = false;
    zip.OnMessage = [&](TZipMaster *sender, int code, const QString &text) {
        messages << QStringLiteral("message %1: %2").arg(code).arg(printable(text));
        const int id = sender->LastErrCode();
        errorSeen = errorSeen || (id != ZipMsg::GarbageAtEnd && id != ZipMsg::DirectoryOffsetMismatch);
    };

    const auto start = std::chrono::steady_clock::now();
    zip.setZipFilename(QString::fromStdString(args[0]));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // One buffer and one write: printing must not cost more than reading.
    QByteArray out;
    out.reserve(zip.EntryCount() * 64);
    char numbers[64];
    for (const ZipDirEntry &entry : zip.Entries()) {
        errorSeen = !judgeName(entry, messages) || errorSeen;
        const int length = std::snprintf(numbers, sizeof numbers, "%12lld %12lld %08x  ",
                                         static_cast<long long>(entry.Size64),
                                         static_cast<long long>(entry.CompressedSize64), entry.Crc32);
        out.append(numbers, length);
        out.append(printable(entry.FileName).toUtf8());
        out.append('\n');
    }
    for (const QString &message : messages) {
        out.append(message.toUtf8());
        out.append('\n');
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::printf("list: %d entries, %.3f s\n", zip.EntryCount(), seconds);
    return errorSeen ? 1 : 0;
}

} // namespace qvzip::bench
