// TZipMaster's self-extracting conversion: stub, settings block, shifted archive.
#include "ZipMstr.h"

#include "BufferedFileReader.h"
#include "BusyCursor.h"
#include "EZipMaster.h"
#include "SharedRoutines.h"
#include "ZipDirReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <optional>

namespace qvzip {

namespace {

constexpr qint64 kBlockSize = 256;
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

// Copies the central directory and end records from `in` (positioned at the
// directory) to `out`, moving every stored offset up by `shift`. Offsets kept in
// Zip64 fields are moved there; a classic offset that would no longer fit in 32 bits
// fails the copy rather than wrap.
int shiftDirectory(QIODevice &archive, const ZipEndRecord &end, qint64 shift, QIODevice &out)
{
    BufferedFileReader in(archive);
    if (!in.seek(archive.pos()))
        return CopyFailed;
    auto copyRaw = [&](qint64 count) {
        const QByteArray bytes = in.read(count);
        return bytes.size() == count && out.write(bytes) == count;
    };
    for (quint64 k = 0; k < end.totalEntries; ++k) {
        QByteArray header = in.read(ZipDirReader::kCentralHeaderSize);
        if (header.size() != ZipDirReader::kCentralHeaderSize)
            return CopyFailed;
        char *h = header.data();
        if (qFromLittleEndian<quint32>(h) != 0x02014B50)
            return CopyFailed;
        const quint16 nameLength = qFromLittleEndian<quint16>(h + 28);
        const quint16 extraLength = qFromLittleEndian<quint16>(h + 30);
        const quint16 commentLength = qFromLittleEndian<quint16>(h + 32);
        const quint32 offset = qFromLittleEndian<quint32>(h + 42);
        const QByteArray name = in.read(nameLength);
        QByteArray extra = in.read(extraLength);
        if (name.size() != nameLength || extra.size() != extraLength)
            return CopyFailed;
        if (offset == 0xFFFFFFFFu) {
            const int at = ZipDirReader::zip64OffsetPosition(extra, qFromLittleEndian<quint32>(h + 24),
                                                             qFromLittleEndian<quint32>(h + 20), offset);
            if (at < 0)
                return CopyFailed;
            quint64 moved = 0;
            if (!addShift(qFromLittleEndian<quint64>(extra.constData() + at), shift, ~quint64(0), &moved))
                return CopyFailed;
            qToLittleEndian<quint64>(moved, extra.data() + at);
        } else {
            quint64 moved = 0;
            if (!addShift(offset, shift, 0xFFFFFFFEu, &moved))
                return CopyFailed;
            qToLittleEndian<quint32>(quint32(moved), h + 42);
        }
        if (out.write(header) != header.size() || out.write(name) != name.size() || out.write(extra) != extra.size())
            return CopyFailed;
        if (!copyRaw(commentLength))
            return CopyFailed;
    }
    if (end.zip64) {
        if (in.pos() > end.zip64RecordPosition || !copyRaw(end.zip64RecordPosition - in.pos()))
            return CopyFailed;
        QByteArray record = in.read(end.zip64LocatorPosition - end.zip64RecordPosition);
        if (record.size() < 56)
            return CopyFailed;
        quint64 moved = 0;
        if (!addShift(qFromLittleEndian<quint64>(record.constData() + 48), shift, ~quint64(0), &moved))
            return CopyFailed;
        qToLittleEndian<quint64>(moved, record.data() + 48);
        QByteArray locator = in.read(20);
        if (locator.size() != 20)
            return CopyFailed;
        // The locator points at the record where it now lies.
        qToLittleEndian<quint64>(quint64(end.zip64RecordPosition + shift), locator.data() + 8);
        if (out.write(record) != record.size() || out.write(locator) != locator.size())
            return CopyFailed;
    }
    if (in.pos() > end.position || !copyRaw(end.position - in.pos()))
        return CopyFailed;
    QByteArray record = in.read(ZipDirReader::kEndRecordSize);
    if (record.size() != ZipDirReader::kEndRecordSize)
        return CopyFailed;
    const quint32 stored = qFromLittleEndian<quint32>(record.constData() + 16);
    if (stored != 0xFFFFFFFFu) {
        quint64 moved = 0;
        if (!addShift(stored, shift, 0xFFFFFFFEu, &moved))
            return CopyFailed;
        qToLittleEndian<quint32>(quint32(moved), record.data() + 16);
    }
    if (out.write(record) != record.size())
        return CopyFailed;
    // The comment, as far as the file holds it.
    const QByteArray comment = in.read(qFromLittleEndian<quint16>(record.constData() + 20));
    return out.write(comment) == comment.size() ? Ok : CopyFailed;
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

void TZipMaster::shellDelete(const QString &path) const
{
    const QFileInfo info(path);  // a bare name counts from the current folder
    // Only files: a folder that happens to carry the name is not ours to remove.
    if (!info.isFile())
        return;
    const QString full = info.absoluteFilePath();
    if (m_howToDelete == htdAllowUndo)
        QFile::moveToTrash(full);
    else
        QFile::remove(full);
}

SfxResult TZipMaster::makeSelfExtracting(bool createNew)
{
    if (!createNew && !QFileInfo(m_zipFilename).isFile()) {
        ShowComponentMessage(ZipMsg::NoZipFile);
        return Refused;
    }
    const QByteArray caption = m_sfxCaption.toUtf8();
    const QByteArray defaultDir = m_sfxDefaultDir.toUtf8();
    const QByteArray commandLine = m_sfxCommandLine.toUtf8();
    const qsizetype textLength = caption.size() + defaultDir.size() + commandLine.size();
    if (textLength >= 250) {
        ShowComponentMessage(ZipMsg::SfxTextsTooLong,
                             QStringLiteral("\r\nSFXCaption + SFXDefaultDir + SFXCommandLine = ") +
                                 QString::number(textLength));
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
    QByteArray block(kBlockSize, '\0');
    block[0] = 'M';
    block[1] = 'P';
    block[2] = 'U';
    quint8 bits = 0;
    bits |= m_sfxOptions.testFlag(SFXAskCmdLine) ? 0x01 : 0;
    bits |= m_sfxOptions.testFlag(SFXAskFiles) ? 0x02 : 0;
    bits |= m_sfxOptions.testFlag(SFXHideOverWriteBox) ? 0x04 : 0;
    bits |= m_sfxOverWriteMode == OvrAlways ? 0x08 : 0;
    bits |= m_sfxOverWriteMode == OvrNever ? 0x10 : 0;
    bits |= !m_sfxOptions.testFlag(SFXCheckSize) ? 0x20 : 0;
    bits |= m_sfxOptions.testFlag(SFXAutoRun) ? 0x40 : 0;
    block[3] = char(bits);
    block[4] = char(caption.size());
    block[5] = char(defaultDir.size());
    block[6] = char(commandLine.size());
    block.replace(7, textLength, caption + defaultDir + commandLine);

    QString output = m_zipFilename;
    if (!createNew) {
        const QFileInfo zip(m_zipFilename);
        if (zip.suffix().toUpper() != QLatin1String("ZIP")) {
            ShowComponentMessage(ZipMsg::SfxNotAZipFile);
            return Refused;
        }
        output = zip.path() + QLatin1Char('/') + zip.completeBaseName() + QLatin1String(".exe");
    }
    shellDelete(output);

    const auto result = SfxResult(writeSelfExtractor(stub, output, block, createNew));
    if (createNew || result != Ok)
        return result;
    shellDelete(m_zipFilename);
    setZipFilename(output);
    return Ok;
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
    if (result == Ok && createNew) {
        QByteArray end(ZipDirReader::kEndRecordSize, '\0');
        qToLittleEndian<quint32>(0x06054B50, end.data());
        qToLittleEndian<quint32>(quint32(shift), end.data() + 16);
        if (out.write(end) != end.size())
            result = CopyFailed;
    } else if (result == Ok) {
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
        if (!end || !archive.seek(0)) {
            result = ReadFailed;
        } else {
            const qint64 start = end->computedDirectoryStart();
            const bool mismatch = m_offsetMismatch || start < 0 || end->storedCentralDirOffset != quint64(start);
            if (mismatch) {
                result = copyBytes(archive, out, kCopyAll);
                archiveSize = end->realFileSize;
            } else {
                result = copyBytes(archive, out, start);
                if (result == Ok && archive.pos() != start)
                    result = CopyFailed;
                if (result == Ok)
                    result = shiftDirectory(archive, *end, shift, out);
                archiveSize = end->logicalEnd;
            }
        }
    }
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
    // The result is a program: executable wherever it is readable.
    QFileDevice::Permissions perms = out.permissions();
    if (perms & QFileDevice::ReadOwner)
        perms |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (perms & QFileDevice::ReadGroup)
        perms |= QFileDevice::ExeGroup;
    if (perms & QFileDevice::ReadOther)
        perms |= QFileDevice::ExeOther;
    out.setPermissions(perms);
    return out.commit() ? Ok : CopyFailed;
}

}  // namespace qvzip
