// libFuzzer target: List (and, for half the inputs, the self-extracting conversion's
// directory shift) over arbitrary bytes. Neither may crash, hang or read past a
// buffer, whatever the file claims about itself.
#include "ZipMstr.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QCoreApplication *g_app = nullptr;
QTemporaryDir *g_dir = nullptr;

void writeFile(const QString &path, const uint8_t *data, size_t size)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(data), qint64(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_app = new QCoreApplication(*argc, *argv);
    g_dir = new QTemporaryDir;
    if (!g_dir->isValid())
        std::abort();
    QFile stub(g_dir->filePath("stub.bin"));
    if (stub.open(QIODevice::WriteOnly))
        stub.write(QByteArray(300, 'S'));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString zip = g_dir->filePath("input.zip");
    const QString exe = g_dir->filePath("input.exe");
    writeFile(zip, data, size);
    QFile::remove(exe);

    qvzip::TZipMaster zm;
    zm.setUnattended(true);
    zm.setHowToDelete(qvzip::htdFinal);
    zm.setCodePage(size > 0 && (data[0] & 2) ? qvzip::cpOEM : qvzip::cpAuto);
    zm.setZipFilename(zip);
    // Sizes and offsets are whatever the file claims (up to 2^64 - 1), so the sum
    // wraps as unsigned arithmetic does rather than overflowing.
    std::uint64_t sum = 0;
    for (const auto &e : zm.Entries())
        sum += std::uint64_t(e.FileName.size()) + std::uint64_t(e.FileComment.size())
               + std::uint64_t(e.Size64) + std::uint64_t(e.LocalHeaderOffset64);
    if (sum == std::uint64_t(-1))
        std::abort();  // keeps the loop from being optimised away

    if (size > 0 && (data[size - 1] & 1)) {
        zm.setSFXPath(g_dir->filePath("stub.bin"));
        zm.MakeSelfExtracting();
    }
    return 0;
}
