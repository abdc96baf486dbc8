/*
 * Serialises zip headers and end records into byte vectors, little-endian. A local header comes
 * back as its own vector, while the other records are appended to the caller's buffer. Values too
 * large for their classic fields are replaced there by the field's maximum and written in full to
 * a Zip64 record. The end records must directly follow the central directory, as their offsets are
 * computed from its position and size.
 */
#include "ZipRecords.h"

#include "LittleEndian.h"
#include "ZipConstants.h"

#include <algorithm>

namespace qvzip::engine {

using namespace zip;

namespace {

// The maximum itself counts as too large, matching the >= tests in appendCentralHeader, so a field
// holding Max32 there always has its Zip64 value.
uint32_t clamp32(uint64_t v) { return v >= Max32 ? Max32 : static_cast<uint32_t>(v); }

// The payload is 5 bytes: a flag byte announcing only a modification time, then 32 bits of time.
// The cast drops higher bits, so callers check timestampFits first.
void appendTimestamp(std::vector<uint8_t> &out, int64_t t)
{
    le::Writer(out).u16(ExtraTimestamp).u16(5).u8(1).u32(static_cast<uint32_t>(static_cast<int32_t>(t)));
}

} // namespace

// Copies the extra records one by one, leaving out Zip64, which appendCentralHeader rebuilds from
// the current values.
std::vector<uint8_t> ZipRecords::withoutRecords(const std::vector<uint8_t> &extra, bool dropTimestamp)
{
    std::vector<uint8_t> out;
    size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const uint16_t id = le::get16(&extra[pos]);
        const size_t size = le::get16(&extra[pos + 2]);
        // A record claiming more bytes than remain ends the copy; it and everything after it are
        // dropped.
        if (pos + 4 + size > extra.size())
            break;
        if (id != ExtraZip64 && !(dropTimestamp && id == ExtraTimestamp))
            out.insert(out.end(), extra.begin() + pos, extra.begin() + pos + 4 + size);
        pos += 4 + size;
    }
    return out;
}

std::vector<uint8_t> ZipRecords::localHeader(const EntryInfo &e, bool zip64, bool withTimestamp, LocalLayout &layout)
{
    std::vector<uint8_t> extra;
    layout.zip64At = 0;
    if (zip64)
        le::Writer(extra).u16(ExtraZip64).u16(16).u64(e.uncompressedSize).u64(e.compressedSize);
    if (withTimestamp && timestampFits(e.modificationTime))
        appendTimestamp(extra, e.modificationTime);
    std::vector<uint8_t> out;
    le::Writer w(out);
    w.u32(LocalHeaderSignature)
        .u16(std::max<uint16_t>(e.versionNeeded, zip64 ? VersionZip64 : 10))
        .u16(e.flags)
        .u16(e.method)
        .u32(e.dosDateTime)
        .u32(e.crc32)
        .u32(zip64 ? Max32 : clamp32(e.compressedSize))
        .u32(zip64 ? Max32 : clamp32(e.uncompressedSize))
        .u16(static_cast<uint16_t>(e.name.size()))
        .u16(static_cast<uint16_t>(extra.size()))
        .bytes(e.name)
        .bytes(extra);
    // Where the 64-bit uncompressed size starts, past the extra record's id and length; the
    // compressed size follows 8 bytes later. A name of 8 bytes gives 30 + 8 + 4 = 42.
    if (zip64)
        layout.zip64At = LocalHeaderSize + e.name.size() + 4;
    return out;
}

void ZipRecords::appendCentralHeader(std::vector<uint8_t> &out, const EntryInfo &e, bool withTimestamp)
{
    std::vector<uint8_t> zip64;
    le::Writer z(zip64);
    // Only values whose 32-bit field is clamped go in, in this fixed order, because a reader
    // matches them to the clamped fields by position. With just the offset too large, the payload
    // is 8 bytes.
    if (e.uncompressedSize >= Max32)
        z.u64(e.uncompressedSize);
    if (e.compressedSize >= Max32)
        z.u64(e.compressedSize);
    if (e.localHeaderOffset >= Max32)
        z.u64(e.localHeaderOffset);
    std::vector<uint8_t> extra;
    if (!zip64.empty())
        le::Writer(extra).u16(ExtraZip64).u16(static_cast<uint16_t>(zip64.size())).bytes(zip64);
    const std::vector<uint8_t> kept = withoutRecords(e.centralExtra, withTimestamp);
    extra.insert(extra.end(), kept.begin(), kept.end());
    if (withTimestamp && timestampFits(e.modificationTime))
        appendTimestamp(extra, e.modificationTime);
    const uint16_t needed = zip64.empty() ? e.versionNeeded : std::max<uint16_t>(e.versionNeeded, VersionZip64);
    le::Writer(out)
        .u32(CentralHeaderSignature)
        .u16(e.versionMadeBy)
        .u16(needed)
        .u16(e.flags)
        .u16(e.method)
        .u32(e.dosDateTime)
        .u32(e.crc32)
        .u32(clamp32(e.compressedSize))
        .u32(clamp32(e.uncompressedSize))
        .u16(static_cast<uint16_t>(e.name.size()))
        .u16(static_cast<uint16_t>(std::min<size_t>(extra.size(), Max16)))
        .u16(static_cast<uint16_t>(e.comment.size()))
        .u16(0)
        .u16(e.internalAttributes)
        .u32(e.externalAttributes)
        .u32(clamp32(e.localHeaderOffset))
        .bytes(e.name)
        .bytes(extra.data(), std::min<size_t>(extra.size(), Max16))
        .bytes(e.comment);
}

void ZipRecords::appendEnd(std::vector<uint8_t> &out, uint64_t count, uint64_t centralOffset, uint64_t centralSize,
                           const std::string &comment)
{
    const bool zip64 = count >= Max16 || centralOffset >= Max32 || centralSize >= Max32;
    le::Writer w(out);
    if (zip64) {
        // The Zip64 end record begins where the central directory ends; the locator stores this
        // offset so readers can find it.
        const uint64_t recordOffset = centralOffset + centralSize;
        // The record's length field excludes the signature and itself: 56 - 12 = 44.
        w.u32(Zip64EndSignature).u64(Zip64EndSize - 12).u16((HostUnix << 8) | VersionZip64).u16(VersionZip64)
            .u32(0).u32(0).u64(count).u64(count).u64(centralSize).u64(centralOffset);
        w.u32(Zip64LocatorSignature).u32(0).u64(recordOffset).u32(1);
    }
    const uint16_t shortCount = count >= Max16 ? Max16 : static_cast<uint16_t>(count);
    w.u32(EndOfCentralSignature).u16(0).u16(0).u16(shortCount).u16(shortCount)
        .u32(clamp32(centralSize)).u32(clamp32(centralOffset))
        .u16(static_cast<uint16_t>(std::min<size_t>(comment.size(), Max16)))
        .bytes(comment.data(), std::min<size_t>(comment.size(), Max16));
}

// Compressed size comes first here, unlike in the Zip64 extra record. Without zip64 the sizes are
// cut to 32 bits, not clamped, so the caller must choose the width.
void ZipRecords::appendDataDescriptor(std::vector<uint8_t> &out, uint32_t crc, uint64_t compressed,
                                      uint64_t uncompressed, bool zip64)
{
    le::Writer w(out);
    w.u32(DataDescriptorSignature).u32(crc);
    if (zip64)
        w.u64(compressed).u64(uncompressed);
    else
        w.u32(static_cast<uint32_t>(compressed)).u32(static_cast<uint32_t>(uncompressed));
}

} // namespace qvzip::engine
