// TZipMaster's self-extracting conversion: stub, settings block, shifted archive.
#include "ZipMstr.h"

#include "BufferedFileReader.h"
#include "BusyCursor.h"
#include "DesktopTrash.h"
#include "EZipMaster.h"
#include "SfxSettingsBlock.h"
#include "SharedRoutines.h"
#include "ZipDirReader.h"
#include "ZipHeaders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdint>
#include <optional>
#include <vector>

namespace qvzip {

namespace {

constexpr qint64 kBlockSize = qint64(sfx::SfxSettingsBlock::Size);
constexpr qint64 kCopyChunk = 8192;
constexpr int kCopyAll = -1;
constexpr char kStubName[] = "ZipSFX.bin";

// The steps below pass MakeSelfExtracting's results on as ints, under short names.
constexpr SfxResult Ok = SfxOk, CreateFailed = SfxCreateFailed, CopyFailed = SfxCopyFailed,
                    ReadFailed = SfxReadFailed, Refused = SfxRefused;

// Copies `count` bytes (or everything, kCopyAll) from `source` to `target` in chunks
// of 8 KiB, pumping the event loop after each. Stops early at the end of the source.
int copyBytes(QIODevice &source, QIODevice &target, qint64 count)
{
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    qint64 remaining = count;
    while (count == kCopyAll || remaining > 0) {
        const qint64 want = count == kCopyAll ? kCopyChunk : std::min(remaining, kCopyChunk);
        const qint64 got = source.read(buffer.data(), want);
        if (got < 0)
            return CopyFailed;
        if (got > 0 && target.write(buffer.constData(), got) != got)
            return CopyFailed;
        if (count != kCopyAll)
            remaining -= got;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        if (got < want)
            break;
    }
    return Ok;
}

bool addShift(quint64 value, qint64 shift, quint64 limit, quint64 *out)
{
    if (value > limit - quint64(shift))
        return false;
    *out = value + quint64(shift);
    return true;
}

// Copies the central directory and end records from an archive (positioned at the
// directory) to `out`, moving every stored offset up by `shift`. Offsets kept in
// Zip64 fields are moved there; a classic offset that would no longer fit in 32 bits
// fails the copy rather than wrap.
class DirectoryShifter {
public:
    DirectoryShifter(QIODevice &archive, qint64 shift, QIODevice &out) : m_in(archive), m_shift(shift), m_out(out) {}

    int run(QIODevice &archive, const ZipEndRecord &end)
    {
        const bool ok = m_in.seek(archive.pos()) && centralHeaders(end.totalEntries) &&
                        (!end.zip64 || zip64Records(end)) && endRecord(end);
        return ok ? Ok : CopyFailed;
    }

private:
    static uint8_t *bytesOf(QByteArray &bytes) { return reinterpret_cast<uint8_t *>(bytes.data()); }

    bool copyRaw(qint64 count)
    {
        const QByteArray bytes = m_in.read(count);
        return bytes.size() == count && m_out.write(bytes) == count;
    }
    bool write(const QByteArray &bytes) { return m_out.write(bytes) == bytes.size(); }

    // Moves the 32-bit offset at `at` unless it stands for a Zip64 value.
    bool shift32(QByteArray &record, size_t at)
    {
        const quint32 stored = zipformat::le::get32(bytesOf(record) + at);
        quint64 moved = 0;
        if (stored == zipformat::Max32)
            return true;
        if (!addShift(stored, m_shift, zipformat::Max32 - 1, &moved))
            return false;
        zipformat::le::set32(bytesOf(record) + at, quint32(moved));
        return true;
    }
    bool shift64(QByteArray &record, size_t at)
    {
        quint64 moved = 0;
        if (!addShift(zipformat::le::get64(bytesOf(record) + at), m_shift, ~quint64(0), &moved))
            return false;
        zipformat::le::set64(bytesOf(record) + at, moved);
        return true;
    }

    bool centralHeaders(quint64 count)
    {
        using zipformat::CentralHeader;
        for (quint64 k = 0; k < count; ++k) {
            QByteArray header = m_in.read(CentralHeader::Size);
            CentralHeader h;
            if (header.size() != qsizetype(CentralHeader::Size) || !h.read(bytesOf(header)))
                return false;
            const QByteArray name = m_in.read(h.nameLength);
            QByteArray extra = m_in.read(h.extraLength);
            if (name.size() != h.nameLength || extra.size() != h.extraLength)
                return false;
            if (h.localHeaderOffset == zipformat::Max32) {
                const int at = ZipDirReader::zip64OffsetPosition(extra, h.uncompressedSize, h.compressedSize,
                                                                 h.localHeaderOffset);
                if (at < 0 || !shift64(extra, size_t(at)))
                    return false;
            } else if (!shift32(header, CentralHeader::LocalHeaderOffsetAt)) {
                return false;
            }
            if (!write(header) || !write(name) || !write(extra) || !copyRaw(h.commentLength))
                return false;
        }
        return true;
    }

    bool zip64Records(const ZipEndRecord &end)
    {
        using namespace zipformat;
        if (m_in.pos() > end.zip64RecordPosition || !copyRaw(end.zip64RecordPosition - m_in.pos()))
            return false;
        QByteArray record = m_in.read(end.zip64LocatorPosition - end.zip64RecordPosition);
        if (record.size() < qsizetype(Zip64EndRecord::Size) || !shift64(record, Zip64EndRecord::CentralOffsetAt))
            return false;
        QByteArray locator = m_in.read(Zip64EndLocator::Size);
        if (locator.size() != qsizetype(Zip64EndLocator::Size))
            return false;
        // The locator points at the record where it now lies.
        le::set64(bytesOf(locator) + Zip64EndLocator::RecordOffsetAt, quint64(end.zip64RecordPosition + m_shift));
        return write(record) && write(locator);
    }

    bool endRecord(const ZipEndRecord &end)
    {
        using zipformat::EndOfCentralRecord;
        if (m_in.pos() > end.position || !copyRaw(end.position - m_in.pos()))
            return false;
        QByteArray record = m_in.read(EndOfCentralRecord::Size);
        EndOfCentralRecord classic;
        if (record.size() != qsizetype(EndOfCentralRecord::Size) || !classic.read(bytesOf(record)) ||
            !shift32(record, EndOfCentralRecord::CentralOffsetAt) || !write(record))
            return false;
        // The comment, as far as the file holds it.
        return write(m_in.read(classic.commentLength));
    }

    BufferedFileReader m_in;
    const qint64 m_shift;
    QIODevice &m_out;
};

// An empty archive: a lone end record whose directory starts after the block.
int writeEmptyArchive(QIODevice &out, qint64 shift)
{
    zipformat::EndOfCentralRecord end;
    end.centralOffset = quint32(shift);
    std::vector<uint8_t> bytes;
    end.appendTo(bytes);
    const qint64 size = qint64(bytes.size());
    return out.write(reinterpret_cast<const char *>(bytes.data()), size) == size ? Ok : CopyFailed;
}

// The block's option bits for the component's SFX settings.
std::uint8_t sfxOptionBits(SFXOpts options, OvrOpts overwrite)
{
    using Block = sfx::SfxSettingsBlock;
    std::uint8_t bits = 0;
    bits |= options.testFlag(SFXAskCmdLine) ? Block::AskCmdLine : 0;
    bits |= options.testFlag(SFXAskFiles) ? Block::AskFiles : 0;
    bits |= options.testFlag(SFXHideOverWriteBox) ? Block::HideOverwriteBox : 0;
    bits |= overwrite == OvrAlways ? Block::OverwriteAlways : 0;
    bits |= overwrite == OvrNever ? Block::OverwriteNever : 0;
    bits |= !options.testFlag(SFXCheckSize) ? Block::NoCheckSize : 0;
    bits |= options.testFlag(SFXAutoRun) ? Block::AutoRun : 0;
    return bits;
}

// The result is a program: executable wherever it is readable.
void makeExecutable(QFileDevice &file)
{
    QFileDevice::Permissions perms = file.permissions();
    if (perms & QFileDevice::ReadOwner)
        perms |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (perms & QFileDevice::ReadGroup)
        perms |= QFileDevice::ExeGroup;
    if (perms & QFileDevice::ReadOther)
        perms |= QFileDevice::ExeOther;
    file.setPermissions(perms);
}

}  // namespace

SfxResult TZipMaster::MakeSelfExtracting()
{
    return makeSelfExtracting(false);
}

QString TZipMaster::findStub()
{
    // A relative SFXPath counts from the program's folder, never from the current
    // folder: Extract moves that into folders filled from archives.
    QString first = m_sfxPath;
    if (!first.isEmpty() && QDir::isRelativePath(first))
        first = ProgramFolder() + first;
    QStringList candidates{first, ProgramFolder() + QLatin1String(kStubName),
                           QDir::cleanPath(ProgramFolder() + QLatin1String("../share/qvzip/")) + QLatin1Char('/') +
                               QLatin1String(kStubName)};
    const QString shared =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QLatin1String("qvzip/") + QLatin1String(kStubName));
    if (!shared.isEmpty())
        candidates << shared;
    if (!m_dllDirectory.isEmpty())
        candidates << WithTrailingBackslash(m_dllDirectory) + QLatin1String(kStubName);
    for (const QString &candidate : candidates) {
        if (!candidate.isEmpty() && QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

bool TZipMaster::shellDelete(const QString &path) const
{
    const QFileInfo info(path);  // a bare name counts from the current folder
    // Only files: a folder that happens to carry the name is not ours to remove.
    if (!info.isFile())
        return !info.exists();
    const QString full = info.absoluteFilePath();
    if (m_howToDelete == htdAllowUndo && MoveFileToTrash(full))
        return true;
    // No trash to be had (or it refused the file): deleted for good rather than left
    // lying about. Nothing is lost: the archive lives on inside the new program, and an
    // earlier program of that name is being replaced anyway.
    return QFile::remove(full);
}

SfxResult TZipMaster::makeSelfExtracting(bool createNew)
{
    if (!createNew && !QFileInfo(m_zipFilename).isFile()) {
        ShowComponentMessage(ZipMsg::NoZipFile);
        return Refused;
    }
    const sfx::SfxSettingsBlock settings{
        .optionBits = sfxOptionBits(m_sfxOptions, m_sfxOverWriteMode),
        .caption = m_sfxCaption.toStdString(),
        .defaultDir = m_sfxDefaultDir.toStdString(),
        .commandLine = m_sfxCommandLine.toStdString(),
    };
    const std::optional<sfx::SfxSettingsBlock::Bytes> written = settings.write();
    if (!written) {
        ShowComponentMessage(ZipMsg::SfxTextsTooLong,
                             QStringLiteral("\r\nSFXCaption + SFXDefaultDir + SFXCommandLine = ") +
                                 QString::number(settings.textLength()));
        return Refused;
    }
    const QString stub = findStub();
    if (stub.isEmpty()) {
        ShowComponentMessage(ZipMsg::SfxStubNotFound);
        m_sfxPath.clear();
        return Refused;
    }
    m_sfxPath = stub;

    BusyCursor busy;
    const QByteArray block(reinterpret_cast<const char *>(written->data()), qsizetype(written->size()));

    QString output = m_zipFilename;
    if (!createNew) {
        const QFileInfo zip(m_zipFilename);
        if (zip.suffix().toUpper() != QLatin1String("ZIP")) {
            ShowComponentMessage(ZipMsg::SfxNotAZipFile);
            return Refused;
        }
        output = zip.path() + QLatin1Char('/') + zip.completeBaseName() + QLatin1String(".exe");
    }
    // An earlier program that cannot be removed is replaced by the new one below.
    (void)shellDelete(output);

    const auto result = SfxResult(writeSelfExtractor(stub, output, block, createNew));
    if (createNew || result != Ok)
        return result;
    // A leftover archive beside its program is harmless; the conversion succeeded.
    (void)shellDelete(m_zipFilename);
    setZipFilename(output);
    return Ok;
}

int TZipMaster::copyArchive(QIODevice &out, qint64 shift, qint64 *archiveSize)
{
    QFile archive(m_zipFilename);
    std::optional<ZipEndRecord> end;
    try {
        if (archive.open(QIODevice::ReadOnly)) {
            ZipDirReader reader(archive);
            end = reader.findEndRecord([this](int id) { ShowComponentMessage(id); });
        }
    } catch (const EZipMaster &) {
        // The caller learns of it from the result.
    }
    if (!end || !archive.seek(0))
        return ReadFailed;
    const qint64 start = end->computedDirectoryStart();
    const bool mismatch = m_offsetMismatch || start < 0 || end->storedCentralDirOffset != quint64(start);
    if (mismatch) {
        // Offsets that do not match where the directory lies are copied as they are.
        *archiveSize = end->realFileSize;
        return copyBytes(archive, out, kCopyAll);
    }
    *archiveSize = end->logicalEnd;
    int result = copyBytes(archive, out, start);
    if (result == Ok && archive.pos() != start)
        result = CopyFailed;
    return result == Ok ? DirectoryShifter(archive, shift, out).run(archive, *end) : result;
}

int TZipMaster::writeSelfExtractor(const QString &stubPath, const QString &outPath, const QByteArray &block,
                                   bool createNew)
{
    qint64 stubSize = -1;
    qint64 archiveSize = -1;
    // Written beside the target and renamed into place only when complete, so no
    // partial program is ever left under the output's name.
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly))
        return CreateFailed;
    int result = Ok;
    QFile stub(stubPath);
    if (!stub.open(QIODevice::ReadOnly)) {
        result = ReadFailed;
    } else {
        result = copyBytes(stub, out, kCopyAll);
        stubSize = stub.size();
        stub.close();
    }
    if (result == Ok && out.write(block) != block.size())
        result = CopyFailed;
    const qint64 shift = stubSize + kBlockSize;
    if (result == Ok && createNew)
        result = writeEmptyArchive(out, shift);
    else if (result == Ok)
        result = copyArchive(out, shift, &archiveSize);
    if (result == Ok && !out.flush())
        result = CopyFailed;
    const qint64 outSize = out.size();
    if (result != Ok) {
        out.cancelWriting();
        out.commit();  // removes the temporary file
        return result;
    }
    // Whatever went unnoticed while copying shows in the size.
    const bool sizeOk = createNew || (stubSize >= 0 && archiveSize >= 0 && stubSize + archiveSize + kBlockSize == outSize);
    if (!sizeOk) {
        out.cancelWriting();
        out.commit();
        return Refused;
    }
    makeExecutable(out);
    return out.commit() ? Ok : CopyFailed;
}

}  // namespace qvzip
