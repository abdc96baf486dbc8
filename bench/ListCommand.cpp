// "list": the archive's directory read through the archive component, the way
// the wizards read it (setting ZipFilename runs List).
#include "Commands.h"

#include "ZipMstr.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>

namespace qvzip::bench {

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
    QStringList messages;
    zip.OnMessage = [&](TZipMaster *, int code, const QString &text) {
        messages << QStringLiteral("message %1: %2").arg(code).arg(text);
    };

    const auto start = std::chrono::steady_clock::now();
    zip.setZipFilename(QString::fromStdString(args[0]));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // One buffer and one write: printing must not cost more than reading.
    QByteArray out;
    out.reserve(zip.EntryCount() * 64);
    char numbers[64];
    for (const ZipDirEntry &entry : zip.Entries()) {
        const int length = std::snprintf(numbers, sizeof numbers, "%12lld %12lld %08x  ",
                                         static_cast<long long>(entry.Size64),
                                         static_cast<long long>(entry.CompressedSize64), entry.Crc32);
        out.append(numbers, length);
        out.append(entry.FileName.toUtf8());
        out.append('\n');
    }
    for (const QString &message : messages) {
        out.append(message.toUtf8());
        out.append('\n');
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::printf("list: %d entries, %.3f s\n", zip.EntryCount(), seconds);
    return messages.isEmpty() ? 0 : 1;
}

} // namespace qvzip::bench
