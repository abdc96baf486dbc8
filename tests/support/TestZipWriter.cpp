/*
 * Builds a zip archive in a string: the local headers with their data, then the central directory,
 * then the end records, the comment and any trailing bytes. writeLocal returns what it declared
 * for an entry, and build() keeps these results so that writeCentral can repeat them or use those
 * of another entry. Declared values go in unchecked, so the headers may contradict the data on
 * purpose.
 */
#include "TestZipWriter.h"

#include "LittleEndian.h"
#include "ZipHeaders.h"

#include <zlib.h>

#include <stdexcept>
#include <sys/stat.h>

namespace qvzip::testzip {

namespace {

using namespace zipformat;

// Saturates instead of wrapping: a plain cast would turn 2^32 + 5 into 5, which looks like a valid
// small size.
uint32_t narrow(uint64_t v) { return v >= Max32 ? Max32 : static_cast<uint32_t>(v); }

void append(std::string &out, const std::vector<uint8_t> &bytes) { out.append(bytes.begin(), bytes.end()); }

// What an entry's headers say about its data.
struct Written {
    std::string payload;
    uint32_t crc = 0;
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    uint16_t method = 0;
    uint64_t localOffset = 0;
};

// The length field counts the values alone: three of them give 24, in a block of 28 bytes. Zip64
// fixes their order as uncompressed size, compressed size, header offset.
std::string zip64Block(std::initializer_list<uint64_t> values)
{
    std::vector<uint8_t> block;
    le::Writer w(block);
    w.u16(ExtraZip64).u16(static_cast<uint16_t>(8 * values.size()));
    for (uint64_t v : values)
        w.u64(v);
    return std::string(block.begin(), block.end());
}

Written writeLocal(std::string &out, const Entry &e, uint64_t base)
{
    Written w;
    w.payload = e.deflate ? rawDeflate(e.content) : e.content;
    // Taken over the uncompressed content even when the payload is deflated, as zip requires.
    w.crc = e.declaredCrc.value_or(crc(e.content));
    w.size = e.declaredSize.value_or(e.content.size());
    w.compressedSize = e.declaredCompressedSize.value_or(w.payload.size());
    w.method = e.method.value_or(e.deflate ? MethodDeflated : MethodStored);
    // Taken before this entry appends anything, so it marks the start of its local header. With a
    // 100-byte prefix the first entry gets 0 when base is 100, and 100 when base is 0.
    w.localOffset = out.size() - base;
    const std::string extra = e.zip64 ? zip64Block({w.size, w.compressedSize}) : std::string();
    LocalHeader h;
    h.versionNeeded = e.zip64 ? VersionZip64 : e.versionNeeded;
    h.flags = e.flags;
    h.method = w.method;
    h.dosDateTime = e.dosDateTime;
    h.crc32 = w.crc;
    h.compressedSize = e.zip64 ? Max32 : narrow(w.compressedSize);
    h.uncompressedSize = e.zip64 ? Max32 : narrow(w.size);
    h.nameLength = static_cast<uint16_t>(e.name.size());
    h.extraLength = static_cast<uint16_t>(extra.size());
    std::vector<uint8_t> bytes;
    h.appendTo(bytes);
    append(out, bytes);
    out += e.name;
    out += extra;
    // The header keeps its declared sizes even without data, so the next record follows directly
    // after the name and extra bytes.
    if (!e.omitData)
        out += w.payload;
    return w;
}

void writeCentral(std::string &out, const Entry &e, const Written &data)
{
    const std::string extra =
        (e.zip64 ? zip64Block({data.size, data.compressedSize, data.localOffset}) : std::string()) + e.centralExtra;
    CentralHeader h;
    // The high byte names the host system and the low byte the version times ten, so 30 stands for
    // 3.0.
    h.versionMadeBy = e.versionMadeBy.value_or(e.unixMode ? (HostUnix << 8) | 30 : 20);
    h.versionNeeded = e.zip64 ? VersionZip64 : e.versionNeeded;
    h.flags = e.flags;
    h.method = data.method;
    h.dosDateTime = e.dosDateTime;
    // Matters when data comes from another entry: this entry's own declared checksum then wins
    // over the one found there.
    h.crc32 = e.declaredCrc.value_or(data.crc);
    h.compressedSize = e.zip64 ? Max32 : narrow(data.compressedSize);
    h.uncompressedSize = e.zip64 ? Max32 : narrow(e.declaredSize.value_or(data.size));
    h.nameLength = static_cast<uint16_t>(e.name.size());
    h.extraLength = static_cast<uint16_t>(extra.size());
    h.commentLength = static_cast<uint16_t>(e.comment.size());
    // The mode fills the high half: a file with 0100644 gives 0x81A40000, and a folder with 040755
    // gives 0x41ED0010 including the MS-DOS folder bit.
    h.externalAttributes =
        e.externalAttributes.value_or(e.unixMode << 16 | (S_ISDIR(e.unixMode) ? 0x10 : 0));
    h.localHeaderOffset = e.zip64 ? Max32 : narrow(data.localOffset);
    std::vector<uint8_t> bytes;
    h.appendTo(bytes);
    append(out, bytes);
    out += e.name;
    out += extra;
    out += e.comment;
}

void writeEnd(std::string &out, const Archive &archive, uint64_t base, size_t centralStart)
{
    const uint64_t count = archive.entries.size();
    // Holds only while the central directory is the last thing in the output, so it is measured
    // before any end record is added.
    const uint64_t centralSize = out.size() - centralStart;
    const uint64_t centralOffset = centralStart - base;
    std::vector<uint8_t> bytes;
    const bool zip64 = archive.zip64EndRecords;
    if (zip64) {
        Zip64EndRecord record;
        record.versionMadeBy = VersionZip64;
        record.entriesOnDisk = count;
        record.totalEntries = count;
        record.centralSize = centralSize;
        record.centralOffset = centralOffset;
        record.appendTo(bytes);
        Zip64EndLocator locator;
        // The records gather in a separate buffer, so the output still ends exactly where the
        // Zip64 end record will begin.
        locator.recordOffset = out.size() - base;
        locator.appendTo(bytes);
    }
    EndOfCentralRecord end;
    end.entriesOnDisk = zip64 ? Max16 : static_cast<uint16_t>(count);
    end.totalEntries = end.entriesOnDisk;
    end.centralSize = zip64 ? Max32 : narrow(centralSize);
    end.centralOffset = zip64 ? Max32 : narrow(centralOffset);
    // Just the length is written here; build() appends the comment bytes right after this record.
    end.commentLength = static_cast<uint16_t>(archive.comment.size());
    end.appendTo(bytes);
    append(out, bytes);
}

} // namespace

uint32_t crc(const std::string &data)
{
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
}

std::string rawDeflate(const std::string &data, int level)
{
    z_stream z {};
    // Negative window bits make zlib write a bare deflate stream without its own header and
    // checksum, the form zip entries hold.
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Room for the worst case lets a single deflate call with Z_FINISH complete the stream.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string build(const Archive &archive, Layout *layout)
{
    std::string out = archive.prefix;
    const uint64_t base = archive.offsetsFromFileStart ? 0 : archive.prefix.size();
    std::vector<Written> written;
    written.reserve(archive.entries.size());
    for (const Entry &e : archive.entries) {
        // Positions are appended to the lists, so pass an empty Layout for each build.
        if (layout)
            layout->localHeaders.push_back(out.size());
        written.push_back(writeLocal(out, e, base));
    }
    // Every local header is written by now, so shareDataOf may also name a later entry. It must be
    // a valid index, as it is not checked.
    const size_t centralStart = out.size();
    for (size_t i = 0; i < archive.entries.size(); ++i) {
        if (layout)
            layout->centralHeaders.push_back(out.size());
        const Entry &e = archive.entries[i];
        writeCentral(out, e, written[e.shareDataOf.value_or(i)]);
    }
    if (layout) {
        layout->centralStart = centralStart;
        // Points at the classic end record, which comes after the two Zip64 records when those are
        // written.
        layout->endRecord = out.size() + (archive.zip64EndRecords ? Zip64EndSize + Zip64LocatorSize : 0);
    }
    writeEnd(out, archive, base, centralStart);
    out += archive.comment;
    out += archive.trailing;
    return out;
}

std::string build(const std::vector<Entry> &entries)
{
    Archive archive;
    archive.entries = entries;
    return build(archive);
}

} // namespace qvzip::testzip
