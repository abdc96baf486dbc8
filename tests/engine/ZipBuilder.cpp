/*
 * Assembles a zip archive in memory and returns its bytes. A first pass over the entries appends
 * local headers and payloads after the prefix and records each payload and offset. A second pass
 * builds the central directory from those records, and an end record closes the archive. Declared
 * sizes, checksums and methods replace the computed ones in the headers alone, so headers and data
 * can disagree.
 */
#include "ZipBuilder.h"

#include <zlib.h>

#include <stdexcept>

namespace qvzip::enginetest {

namespace {

// Low byte first, as zip stores its numbers; bits above the lower 16 are dropped.
void put16(std::string &s, uint32_t v) { s += char(v & 0xff); s += char((v >> 8) & 0xff); }
void put32(std::string &s, uint32_t v) { put16(s, v & 0xffff); put16(s, v >> 16); }

} // namespace

uint32_t ZipBuilder::crc(const std::string &data)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
}

std::string ZipBuilder::rawDeflate(const std::string &data, int level)
{
    z_stream z {};
    // Negative window bits leave out the zlib header and trailer, which a zip entry does not have.
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Room for the worst case, so that one Z_FINISH call can take the whole input.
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

std::string ZipBuilder::build(const std::vector<RawEntry> &entries, const std::string &prefix,
                              bool offsetsFromArchiveStart)
{
    std::string out = prefix;
    // With a 1000-byte prefix the first entry's offset is 0 when counted from the archive start
    // and 1000 when counted from the file start.
    const uint64_t base = offsetsFromArchiveStart ? prefix.size() : 0;
    std::vector<uint32_t> offsets;
    std::vector<std::string> payloads;
    for (const RawEntry &e : entries) {
        const std::string payload = e.deflate ? rawDeflate(e.content) : e.content;
        const uint32_t crcValue = e.declaredCrc.value_or(crc(e.content));
        const uint32_t size = static_cast<uint32_t>(e.declaredSize.value_or(e.content.size()));
        offsets.push_back(static_cast<uint32_t>(out.size() - base));
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, e.method.value_or(e.deflate ? 8 : 0));
        put32(out, 0x5a210000);  // 2025-01-01 00:00
        put32(out, crcValue);
        put32(out, static_cast<uint32_t>(payload.size()));
        put32(out, size);
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += payload;
        payloads.push_back(payload);
    }
    const uint32_t centralStart = static_cast<uint32_t>(out.size() - base);
    std::string central;
    for (size_t i = 0; i < entries.size(); ++i) {
        const RawEntry &e = entries[i];
        // A sharing entry keeps its own name and mode but takes method, packed size and offset
        // from the source, which must be a valid index.
        const size_t source = e.shareDataOf.value_or(i);
        const RawEntry &d = entries[source];
        put32(central, 0x02014b50);
        // The high byte is the host, 3 for Unix; a zero mode gives host 0, DOS.
        put16(central, e.unixMode ? (3u << 8) | 30 : 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, d.method.value_or(d.deflate ? 8 : 0));
        put32(central, 0x5a210000);
        put32(central, e.declaredCrc.value_or(crc(d.content)));
        put32(central, static_cast<uint32_t>(payloads[source].size()));
        put32(central, static_cast<uint32_t>(e.declaredSize.value_or(d.content.size())));
        put16(central, static_cast<uint32_t>(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // Unix modes live in the upper half of the external attributes: 0100644 is 0x81A4 and
        // becomes 0x81A40000.
        put32(central, e.unixMode << 16);
        put32(central, offsets[source]);
        central += e.name;
    }
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, centralStart);
    put16(out, 0);
    return out;
}

} // namespace qvzip::enginetest
