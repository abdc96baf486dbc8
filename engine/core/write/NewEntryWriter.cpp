/*
 * Turns the finished pieces from CompressionJobs into zip entries in the output stream and gathers
 * their central directory records in memory. writeAll pulls pieces in order. A file's first piece
 * makes startEntry write the local header, each piece's data then goes through writeData, and the
 * last one leads to finishEntry, which settles the sizes and may have the file stored again
 * through rewriteStored. The entry being written lives in m_current, and its start offset lets a
 * failed file be cut off the archive again. A false return stops the run, with either m_fatalText
 * or m_cancelled set; a problem with one file normally lets it go on.
 */
#include "NewEntryWriter.h"

#include "AesEncryptor.h"
#include "CompressionJobs.h"
#include "DosTime.h"
#include "LittleEndian.h"
#include "LongPath.h"
#include "ReadFully.h"
#include "ZipConstants.h"
#include "ZipCrypto.h"
#include "ZipRecords.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace qvzip::engine {

using namespace zip;

namespace {

// Looks at lead and continuation bytes: for E2 82 AC the lead byte gives extra = 2, both followers
// must have the form 10xxxxxx, and i moves on by 3. A sequence cut short by the end of the string
// fails.
bool isValidUtf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c >> 5) == 6)
            extra = 1;
        else if ((c >> 4) == 14)
            extra = 2;
        else if ((c >> 3) == 30)
            extra = 3;
        else
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

bool isAscii(const std::string &s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

// The state of one entry from startEntry until finishEntry completes it or a problem drops it.
struct NewEntryWriter::Current {
    size_t item = 0;
    EntryInfo entry;
    // Where the local header begins: the point to truncate to when the entry is dropped or
    // rewritten, and the base for patching.
    uint64_t start = 0;
    // Filled when the local header is built; patchLocalHeader needs it to find the zip64 sizes.
    ZipRecords::LocalLayout layout;
    bool zip64 = false;
    bool descriptor = false;
    bool singlePiece = false;
    bool directory = false;
    std::unique_ptr<ZipCrypto> crypto;
    bool aes = false;
    // Comes with the last piece, or from rewriteAes when the data was encrypted again here.
    uint8_t authCode[AesEncryptor::AuthCodeSize] = {};
    std::unique_ptr<AesEncryptor> rewriteAes;  // for data encrypted here, on this thread
    // Runs over the plain file bytes, even for AES entries, so that rewriteStored can compare a
    // second read with it.
    uint32_t crc = 0;
    // Counts what follows the local header, encryption header and authentication code included, so
    // it can exceed the deflated length.
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
};

NewEntryWriter::NewEntryWriter(const AddOptions &options, OutputStream &out, ProgressObserver &observer,
                               ProgressStepper &stepper)
    : m_options(options), m_out(out), m_observer(observer), m_stepper(stepper)
{}

// Defined here because Current is complete only in this file.
NewEntryWriter::~NewEntryWriter() = default;

// Returns false so that callers can pass it straight on as their own result. m_cancelled stays
// untouched, which tells a failure from a cancelled run.
bool NewEntryWriter::fatal(const std::string &text)
{
    m_fatalText = text;
    return false;
}

bool NewEntryWriter::writeFailed()
{
    return fatal(std::string("cannot write the archive: ") + std::strerror(m_out.error()));
}

// Reports trouble with a single file. True means carry on with the next one; false means the
// observer asked to stop, now or earlier.
bool NewEntryWriter::itemProblem(EngineError code, const std::string &text)
{
    if (!m_observer.message(code, text)) {
        m_stepper.cancel();
        m_cancelled = true;
    }
    return !m_cancelled;
}

bool NewEntryWriter::writeAll(SourceItems &items)
{
    // The items are changed along the way: describeEntry moves storedName out, and finishEntry
    // empties path unless files are to be moved.
    m_items = &items;
    // One entry per item at most: grown by doubling, the list would need up to
    // twice its room, and both copies at once while moving.
    m_writtenItems.reserve(m_writtenItems.size() + items.size());
    // Leaving the loop early destroys jobs, which stops the work in flight and waits for it.
    CompressionJobs jobs(m_options, items);
    while (CompressedPiece *piece = jobs.next())
        if (!consume(*piece))
            return false;
    return true;
}

// Expects pieces in file order, since the CRC, the cipher state and the output position all carry
// over from one to the next.
bool NewEntryWriter::consume(CompressedPiece &piece)
{
    if (piece.first) {
        // Nothing has been written for this item yet, so there is nothing to truncate. With
        // m_current empty, later pieces of it would be skipped below.
        if (piece.failed)
            return itemProblem(piece.code, piece.problem);
        if (!startEntry(piece))
            return false;
    } else if (!m_current || m_current->item != piece.item) {
        return true;  // the rest of an item that was dropped
    }
    if (piece.failed) {
        // Takes back the local header and all pieces already written, so the next entry starts
        // where this one did.
        if (!m_out.truncate(m_current->start))
            return writeFailed();
        m_current.reset();
        m_stepper.drop();
        return itemProblem(piece.code, piece.problem);
    }
    Current &c = *m_current;
    // Joins the CRC so far with the piece's own without reading the bytes again; the piece's input
    // length is needed for that. Starting from 0, the first piece yields just its own CRC.
    c.crc = static_cast<uint32_t>(crc32_combine64(c.crc, piece.crc, static_cast<z_off64_t>(piece.input.size())));
    c.uncompressed += piece.input.size();
    if (piece.last && c.aes)
        std::memcpy(c.authCode, piece.authCode, sizeof c.authCode);
    uint8_t *data = c.entry.method == MethodDeflated ? piece.output.data() : piece.input.data();
    const size_t length = c.entry.method == MethodDeflated ? piece.output.size() : piece.input.size();
    if (!writeData(data, length))
        return false;
    // Progress counts file bytes, not the bytes written after compression.
    if (!m_stepper.add(piece.input.size())) {
        m_cancelled = true;
        return false;
    }
    return piece.last ? finishEntry() : true;
}

bool NewEntryWriter::startEntry(CompressedPiece &piece)
{
    const SourceItem &item = (*m_items)[piece.item];
    auto c = std::make_unique<Current>();
    c->item = piece.item;
    c->start = m_out.position();
    c->directory = item.isDirectory;
    c->singlePiece = piece.first && piece.last;
    // Must come before the header is written and before the check byte is chosen, as both use the
    // fields it fills.
    describeEntry(piece, *c);
    const EntryInfo &e = c->entry;
    if (!m_observer.fileStart(e.name, item.isDirectory ? 0 : piece.fileSize)) {
        m_stepper.cancel();
        m_cancelled = true;
        return false;
    }
    if (!m_out.write(localHeaderOf(*c)))
        return writeFailed();
    if (c->aes) {
        if (!m_out.write(piece.aesHeader, sizeof piece.aesHeader))
            return writeFailed();
        c->compressed += sizeof piece.aesHeader;
    } else if (e.flags & FlagEncrypted) {
        // With a descriptor the header goes out before the CRC is known, so the check byte comes
        // from the time: 0x5A216C00 gives 0x6C. Otherwise it is the CRC's top byte: 0xCBF43926
        // gives 0xCB.
        const uint8_t check = c->descriptor ? static_cast<uint8_t>(e.dosDateTime >> 8) : static_cast<uint8_t>(e.crc32 >> 24);
        if (!writeEncryptionHeader(*c, check))
            return false;
    }
    m_current = std::move(c);
    return true;
}

// The header fields: from the file's metadata, and for a file compressed in
// one piece also from its finished data.
void NewEntryWriter::describeEntry(const CompressedPiece &piece, Current &c)
{
    SourceItem &item = (*m_items)[piece.item];
    EntryInfo &e = c.entry;
    e.name = std::move(item.storedName);  // not needed again, and a long list holds many
    e.modificationTime = item.modificationTime;
    e.dosDateTime = DosTime::fromUnix(item.modificationTime);
    const uint8_t host = m_options.forceDos ? HostDos : HostUnix;
    e.versionMadeBy = static_cast<uint16_t>((host << 8) | 30);
    const uint32_t readOnly = (item.mode & S_IWUSR) ? 0 : 0x01;
    // The Unix mode takes the upper 16 bits and the DOS attributes the low ones: a regular file
    // with mode 0444 becomes 0x81240001, read-only bit included.
    if (m_options.forceDos)
        e.externalAttributes = (item.isDirectory ? 0x10 : 0x20) | readOnly;
    else
        e.externalAttributes = (static_cast<uint32_t>(item.mode & 0xffff) << 16) | (item.isDirectory ? 0x10 : 0) | readOnly;
    // A file in one piece already shows whether deflate paid off. For a larger one the level
    // decides now, and finishEntry may still change it to stored.
    if (item.isDirectory)
        e.method = MethodStored;
    else if (c.singlePiece)
        e.method = piece.deflated ? MethodDeflated : MethodStored;
    else
        e.method = m_options.level > 0 ? MethodDeflated : MethodStored;
    const bool encrypt = m_options.encrypt && !item.isDirectory;
    c.aes = encrypt && m_options.encryption == AddOptions::Encryption::Aes256;
    e.versionNeeded = (e.method == MethodDeflated || encrypt || item.isDirectory) ? VersionDefault : 10;
    if (c.aes) {
        e.versionNeeded = VersionAes;
        e.versionMadeBy = static_cast<uint16_t>((host << 8) | VersionAes);
    }
    if (!isAscii(e.name) && isValidUtf8(e.name))
        e.flags |= FlagUtf8;
    if (encrypt) {
        e.flags |= FlagEncrypted;
        // ZipCrypto's check byte cannot wait for the CRC; AES has none.
        if (!c.singlePiece && !c.aes)
            e.flags |= FlagDataDescriptor;
    }
    c.descriptor = (e.flags & FlagDataDescriptor) != 0;
    // Decided from the file size, before the compressed size is known, and kept for the entry's
    // life: header, patch and descriptor must all agree on the width of the sizes.
    c.zip64 = !item.isDirectory && piece.fileSize >= ZipRecords::Zip64Threshold;
    // These values go into the header for good, as finishEntry does not patch a one-piece entry.
    // The compressed size must therefore already include the encryption bytes around the data.
    if (c.singlePiece) {
        e.crc32 = piece.crc;
        e.uncompressedSize = piece.input.size();
        e.compressedSize = (e.method == MethodDeflated ? piece.output.size() : piece.input.size())
            + (c.aes ? AesEncryptor::Overhead : encrypt ? ZipCrypto::HeaderSize : 0);
    }
}

namespace {

// The header fields of a WinZip AES entry (AE-2: no CRC; see the README).
void wrapInAes(EntryInfo &e)
{
    // The real method has to be saved before it is overwritten, so this may run only once on the
    // same entry.
    e.aesMethod = e.method;
    e.method = MethodAes;
    e.isAes = true;
    e.isEncrypted = true;
    e.aesVersion = 2;
    e.aesStrength = AesEncryptor::Strength;
    e.crc32 = 0;
}

} // namespace

std::vector<uint8_t> NewEntryWriter::localHeaderOf(Current &c)
{
    if (!c.aes)
        return ZipRecords::localHeader(c.entry, c.zip64, true, c.layout);
    // Wraps a copy, because c.entry must keep the real method: consume picks the buffer by it, and
    // finishEntry tests it before wrapping the entry itself.
    EntryInfo e;
    e.name = c.entry.name;
    e.modificationTime = c.entry.modificationTime;
    e.dosDateTime = c.entry.dosDateTime;
    e.flags = c.entry.flags;
    e.method = c.entry.method;
    e.versionNeeded = c.entry.versionNeeded;
    e.compressedSize = c.entry.compressedSize;
    e.uncompressedSize = c.entry.uncompressedSize;
    wrapInAes(e);
    return ZipRecords::localHeader(e, c.zip64, true, c.layout);
}

// A fresh cipher for the entry and its random header in front of the data.
bool NewEntryWriter::writeEncryptionHeader(Current &c, uint8_t check)
{
    c.crypto = std::make_unique<ZipCrypto>(m_options.password);
    uint8_t header[ZipCrypto::HeaderSize];
    if (!c.crypto->makeHeader(header, check))
        return fatal("the system's random source failed");
    if (!m_out.write(header, sizeof header))
        return writeFailed();
    c.compressed += sizeof header;
    return true;
}

bool NewEntryWriter::writeData(uint8_t *data, size_t length)
{
    // Encrypts in place, so the caller's buffer no longer holds the plain data afterwards. AES
    // pieces from the workers arrive encrypted and pass through unchanged; rewriteAes exists only
    // during and after a rewrite.
    Current &c = *m_current;
    if (c.crypto)
        c.crypto->encrypt(data, length);
    else if (c.rewriteAes && !c.rewriteAes->encrypt(data, length))
        return fatal("encryption failed");
    if (!m_out.write(data, length))
        return writeFailed();
    c.compressed += length;
    return true;
}

bool NewEntryWriter::rewriteStored()
{
    // Chunked deflate turned out larger than the file: store it instead. The
    // file is read a second time; its CRC must not have changed.
    Current &c = *m_current;
    const SourceItem &item = (*m_items)[c.item];
    EntryInfo &e = c.entry;
    if (!m_out.truncate(c.start))
        return writeFailed();
    // Set before the new header is built, since the header takes its method and version from here.
    e.method = MethodStored;
    e.versionNeeded = c.aes ? VersionAes : (e.flags & FlagEncrypted) ? VersionDefault : 10;
    // The truncated bytes no longer count; the encryption header and the data are added afresh
    // below.
    c.compressed = 0;
    if (!m_out.write(localHeaderOf(c)))
        return writeFailed();
    if (c.crypto && !writeEncryptionHeader(c, static_cast<uint8_t>(e.dosDateTime >> 8)))
        return false;
    if (c.aes) {
        // A fresh salt, so that no keystream meets two different data.
        c.rewriteAes = std::make_unique<AesEncryptor>();
        if (!c.rewriteAes->start(m_options.password))
            return fatal("the system's random source failed");
        if (!m_out.write(c.rewriteAes->header(), AesEncryptor::HeaderSize))
            return writeFailed();
        c.compressed += AesEncryptor::HeaderSize;
    }
    const UniqueFd fd = LongPath::open(item.path, O_RDONLY);
    std::vector<uint8_t> buffer(1 << 20);
    uint32_t crc = 0;
    // Reads as many bytes as the first pass did, whatever the file's size is now, so that the two
    // CRCs cover the same length.
    uint64_t left = c.uncompressed;
    bool ok = fd.valid();
    while (ok && left > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        bool shortRead = false;
        ok = readFully(fd.get(), buffer.data(), n, shortRead);
        if (ok) {
            // Must come before writeData, which may encrypt the buffer in place.
            crc = libdeflate_crc32(crc, buffer.data(), n);
            if (!writeData(buffer.data(), n))
                return false;
            left -= n;
        }
    }
    if (!ok || crc != c.crc) {
        if (!m_out.truncate(c.start))
            return writeFailed();
        // finishEntry recognises the dropped entry by the empty m_current, as the return value is
        // true when the run goes on.
        m_current.reset();
        return itemProblem(EngineError::SourceChanged, item.path + ": the file changed while it was read");
    }
    return true;
}

// A header written before its data gets the CRC and sizes once they are known.
bool NewEntryWriter::patchLocalHeader(const Current &c)
{
    const EntryInfo &e = c.entry;
    uint8_t field[8];
    le::set32(field, e.crc32);
    bool ok = m_out.patch(c.start + zipformat::LocalHeader::CrcAt, field, 4);
    // The two forms order the sizes differently: the zip64 field has the uncompressed size first,
    // the plain header fields the compressed size.
    if (c.zip64) {
        uint8_t sizes[16];
        le::set64(sizes, e.uncompressedSize);
        le::set64(sizes + 8, e.compressedSize);
        ok = ok && m_out.patch(c.start + c.layout.zip64At, sizes, 16);
    } else {
        uint8_t sizes[8];
        le::set32(sizes, static_cast<uint32_t>(e.compressedSize));
        le::set32(sizes + 4, static_cast<uint32_t>(e.uncompressedSize));
        ok = ok && m_out.patch(c.start + zipformat::LocalHeader::CompressedSizeAt, sizes, 8);
    }
    if (!ok)
        return writeFailed();
    return true;
}

void NewEntryWriter::appendCentralRecord(const EntryInfo &e)
{
    constexpr size_t BlockSize = 1 << 20;
    m_record.clear();
    ZipRecords::appendCentralHeader(m_record, e, true);
    // A record is kept whole in one block. With 1,048,500 bytes used, a record of 100 would pass
    // 1,048,576 and opens a new block; one larger than BlockSize gets a block of its own size.
    // Reserving up front keeps a block from being moved as it grows.
    if (m_centralRecords.empty() || m_centralRecords.back().size() + m_record.size() > BlockSize) {
        m_centralRecords.emplace_back();
        m_centralRecords.back().reserve(std::max(BlockSize, m_record.size()));
    }
    m_centralRecords.back().insert(m_centralRecords.back().end(), m_record.begin(), m_record.end());
}

bool NewEntryWriter::finishEntry()
{
    Current &c = *m_current;
    EntryInfo &e = c.entry;
    // The authentication code is not counted yet, so only the header in front is taken off. A file
    // of 9,000,000 bytes deflated to 8,999,999 thus stays deflated, although header and data
    // together are not smaller; at 9,000,000 it is stored.
    const uint64_t overhead = c.crypto ? ZipCrypto::HeaderSize : c.aes ? AesEncryptor::HeaderSize : 0;
    if (!c.singlePiece && e.method == MethodDeflated && c.compressed - overhead >= c.uncompressed) {
        if (!rewriteStored())
            return false;
        if (!m_current)
            return true;  // dropped with a message
    }
    if (c.aes) {
        // Replaces the code copied from the last piece, which belonged to the deflated data now
        // cut off.
        if (c.rewriteAes)
            c.rewriteAes->finish(c.authCode);
        if (!m_out.write(c.authCode, sizeof c.authCode))
            return writeFailed();
        c.compressed += sizeof c.authCode;
    }
    e.crc32 = c.crc;
    e.uncompressedSize = c.uncompressed;
    e.compressedSize = c.compressed;
    // Needs the final sizes and method, and must precede the patch and the central record: it sets
    // the CRC to 0, and both have to carry that value.
    if (c.aes) {
        wrapInAes(e);
        ZipRecords::appendAesExtra(e.centralExtra, e);
    }
    // A one-piece entry had its values from the start, and with a descriptor they follow the data
    // instead.
    if (!c.descriptor && !c.singlePiece && !patchLocalHeader(c))
        return false;
    if (c.descriptor) {
        std::vector<uint8_t> descriptor;
        ZipRecords::appendDataDescriptor(descriptor, e.crc32, e.compressedSize, e.uncompressedSize, c.zip64);
        if (!m_out.write(descriptor))
            return writeFailed();
    }
    // Comes before the central record, so an entry cancelled at this point is not listed.
    if (!m_stepper.flush()) {
        m_cancelled = true;
        return false;
    }
    e.localHeaderOffset = c.start;
    appendCentralRecord(e);
    m_newestWritten = std::max(m_newestWritten, e.modificationTime);
    m_writtenItems.push_back(c.item);
    // The path is needed again only to delete a moved file.
    if (!m_options.move)
        std::string().swap((*m_items)[c.item].path);
    // Ends the life of c and e; nothing may use them after this.
    m_current.reset();
    return true;
}

} // namespace qvzip::engine
