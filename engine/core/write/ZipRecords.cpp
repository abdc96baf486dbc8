/*
 * Turns entry descriptions and archive totals into the bytes of zip records, held in vectors that
 * the caller writes out. For a local header and a data descriptor the caller decides on Zip64,
 * while the central header and the end records decide from the values themselves. Both header
 * builders put the Zip64 record first in the extra field, ahead of the timestamp and whatever else
 * the entry carries.
 */
#include "ZipRecords.h"

#include "ExtraField.h"
#include "ZipConstants.h"
#include "ZipHeaders.h"

#include <algorithm>

namespace qvzip::engine {

using namespace zip;

namespace {

// Max32 in a header field means that the real value is in a Zip64 record, so a value equal to
// Max32 counts as too large as well.
uint32_t clamp32(uint64_t v) { return v >= Max32 ? Max32 : static_cast<uint32_t>(v); }

void appendTimestamp(std::vector<uint8_t> &out, int64_t t)
{
    // The five data bytes are a flags byte, where 1 says that a modification time follows, and the
    // time itself. Going through int32_t keeps times before 1970 in two's complement: -1 is stored
    // as 0xffffffff. Callers check timestampFits() first.
    le::Writer(out).u16(ExtraTimestamp).u16(5).u8(1).u32(static_cast<uint32_t>(static_cast<int32_t>(t)));
}

} // namespace

std::vector<uint8_t> ZipRecords::withoutRecords(const std::vector<uint8_t> &extra, bool dropTimestamp)
{
    std::vector<uint8_t> out;
    ExtraFieldWalker walker(extra.data(), extra.size());
    // Blocks are copied whole, id and length included, in their old order; bytes the walker
    // returns no block for are left out.
    while (const std::optional<ExtraBlock> block = walker.next()) {
        if (block->id != ExtraZip64 && !(dropTimestamp && block->id == ExtraTimestamp))
            out.insert(out.end(), extra.begin() + block->start, extra.begin() + block->end());
    }
    return out;
}

void ZipRecords::appendAesExtra(std::vector<uint8_t> &extra, const EntryInfo &e)
{
    le::Writer(extra).u16(ExtraAes).u16(7).u16(e.aesVersion).u8('A').u8('E').u8(e.aesStrength).u16(e.aesMethod);
}

std::vector<uint8_t> ZipRecords::localHeader(const EntryInfo &e, bool zip64, bool withTimestamp, LocalLayout &layout)
{
    std::vector<uint8_t> extra;
    layout.zip64At = 0;
    if (zip64)
        le::Writer(extra).u16(ExtraZip64).u16(16).u64(e.uncompressedSize).u64(e.compressedSize);
    if (withTimestamp && timestampFits(e.modificationTime))
        appendTimestamp(extra, e.modificationTime);
    if (e.method == MethodAes)
        appendAesExtra(extra, e);
    LocalHeader h;
    h.versionNeeded = std::max<uint16_t>(e.versionNeeded, zip64 ? VersionZip64 : 10);
    h.flags = e.flags;
    h.method = e.method;
    h.dosDateTime = e.dosDateTime;
    h.crc32 = e.crc32;
    // With zip64 both fields are saturated even for small sizes, because the local Zip64 record
    // holds both values and readers look there when the fields say so.
    h.compressedSize = zip64 ? Max32 : clamp32(e.compressedSize);
    h.uncompressedSize = zip64 ? Max32 : clamp32(e.uncompressedSize);
    h.nameLength = static_cast<uint16_t>(e.name.size());
    h.extraLength = static_cast<uint16_t>(extra.size());
    std::vector<uint8_t> out;
    h.appendTo(out);
    le::Writer(out).bytes(e.name).bytes(extra);
    // The 4 skips the record's id and length. With an 8-byte name the uncompressed size is at 30 +
    // 8 + 4 = 42 and the compressed size at 50. This holds only while the Zip64 record comes first
    // in the extra field.
    if (zip64)
        layout.zip64At = LocalHeaderSize + e.name.size() + 4;
    return out;
}

void ZipRecords::appendCentralHeader(std::vector<uint8_t> &out, const EntryInfo &e, bool withTimestamp)
{
    std::vector<uint8_t> zip64;
    le::Writer z(zip64);
    // Readers tell which values the record holds from the saturated header fields, so these tests
    // must use the same bound as clamp32() and keep this order. Small sizes with an offset of 5
    // GiB give a record of 8 bytes, the offset alone.
    if (e.uncompressedSize >= Max32)
        z.u64(e.uncompressedSize);
    if (e.compressedSize >= Max32)
        z.u64(e.compressedSize);
    if (e.localHeaderOffset >= Max32)
        z.u64(e.localHeaderOffset);
    std::vector<uint8_t> extra;
    if (!zip64.empty())
        le::Writer(extra).u16(ExtraZip64).u16(static_cast<uint16_t>(zip64.size())).bytes(zip64);
    // An AES record reaches the central header only through centralExtra, as none is built here.
    const std::vector<uint8_t> kept = withoutRecords(e.centralExtra, withTimestamp);
    extra.insert(extra.end(), kept.begin(), kept.end());
    if (withTimestamp && timestampFits(e.modificationTime))
        appendTimestamp(extra, e.modificationTime);
    const uint16_t needed = zip64.empty() ? e.versionNeeded : std::max<uint16_t>(e.versionNeeded, VersionZip64);
    // The length field has 16 bits, so the extra field is cut to match it; the Zip64 record is at
    // the front and survives the cut.
    const size_t extraLength = std::min<size_t>(extra.size(), Max16);
    CentralHeader h;
    h.versionMadeBy = e.versionMadeBy;
    h.versionNeeded = needed;
    h.flags = e.flags;
    h.method = e.method;
    h.dosDateTime = e.dosDateTime;
    h.crc32 = e.crc32;
    h.compressedSize = clamp32(e.compressedSize);
    h.uncompressedSize = clamp32(e.uncompressedSize);
    h.nameLength = static_cast<uint16_t>(e.name.size());
    h.extraLength = static_cast<uint16_t>(extraLength);
    h.commentLength = static_cast<uint16_t>(e.comment.size());
    h.internalAttributes = e.internalAttributes;
    h.externalAttributes = e.externalAttributes;
    h.localHeaderOffset = clamp32(e.localHeaderOffset);
    h.appendTo(out);
    le::Writer(out).bytes(e.name).bytes(extra.data(), extraLength).bytes(e.comment);
}

void ZipRecords::appendEnd(std::vector<uint8_t> &out, uint64_t count, uint64_t centralOffset, uint64_t centralSize,
                           const std::string &comment)
{
    const bool zip64 = count >= Max16 || centralOffset >= Max32 || centralSize >= Max32;
    if (zip64) {
        Zip64EndRecord record;
        record.versionMadeBy = (HostUnix << 8) | VersionZip64;
        record.entriesOnDisk = count;
        record.totalEntries = count;
        record.centralSize = centralSize;
        record.centralOffset = centralOffset;
        record.appendTo(out);
        Zip64EndLocator locator;
        // The Zip64 end record is taken to start right where the central directory ends: offset
        // 1000 and size 500 give 1500. Nothing may be written between the two.
        locator.recordOffset = centralOffset + centralSize;
        locator.appendTo(out);
    }
    const uint16_t shortCount = count >= Max16 ? Max16 : static_cast<uint16_t>(count);
    const size_t commentLength = std::min<size_t>(comment.size(), Max16);
    EndOfCentralRecord end;
    end.entriesOnDisk = shortCount;
    end.totalEntries = shortCount;
    end.centralSize = clamp32(centralSize);
    end.centralOffset = clamp32(centralOffset);
    end.commentLength = static_cast<uint16_t>(commentLength);
    end.appendTo(out);
    le::Writer(out).bytes(comment.data(), commentLength);
}

void ZipRecords::appendDataDescriptor(std::vector<uint8_t> &out, uint32_t crc, uint64_t compressed,
                                      uint64_t uncompressed, bool zip64)
{
    le::Writer w(out);
    // The size width has to agree with the local header's use of Zip64, or a reader misjudges
    // where the descriptor ends: 24 bytes with Zip64, 16 without.
    w.u32(DataDescriptorSignature).u32(crc);
    if (zip64)
        w.u64(compressed).u64(uncompressed);
    else
        w.u32(static_cast<uint32_t>(compressed)).u32(static_cast<uint32_t>(uncompressed));
}

} // namespace qvzip::engine
