#pragma once

// The extra field of a zip header: a run of blocks, each an id, a 16-bit data
// size and the data. The walk stops at the first block that claims more bytes
// than the field holds, since nothing after it can be located.

#include "LittleEndian.h"
#include "ZipFormat.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qvzip::zipformat {

struct ExtraBlock {
    uint16_t id = 0;
    size_t start = 0;     // of the block's header within the field
    size_t dataStart = 0; // of its data
    size_t dataSize = 0;

    size_t end() const { return dataStart + dataSize; }
};

class ExtraFieldWalker {
public:
    ExtraFieldWalker(const uint8_t *field, size_t length) : m_field(field), m_length(length) {}

    std::optional<ExtraBlock> next()
    {
        if (m_at + 4 > m_length)
            return std::nullopt;
        ExtraBlock block;
        block.id = le::get16(m_field + m_at);
        block.start = m_at;
        block.dataStart = m_at + 4;
        block.dataSize = le::get16(m_field + m_at + 2);
        if (block.end() > m_length) {
            m_at = m_length;
            return std::nullopt;
        }
        m_at = block.end();
        return block;
    }

private:
    const uint8_t *m_field;
    size_t m_length;
    size_t m_at = 0;
};

inline std::optional<ExtraBlock> findExtraBlock(const uint8_t *field, size_t length, uint16_t id)
{
    ExtraFieldWalker walker(field, length);
    while (const std::optional<ExtraBlock> block = walker.next()) {
        if (block->id == id)
            return block;
    }
    return std::nullopt;
}

// Where the 64-bit values of a header lie in its extra field. The Zip64 block
// holds only the values whose 32-bit field is saturated, always in the order
// uncompressed size, compressed size, local header offset; a value the block is
// too short for is absent. Positions count from the start of the field.
struct Zip64Values {
    std::optional<size_t> uncompressedAt;
    std::optional<size_t> compressedAt;
    std::optional<size_t> localHeaderOffsetAt;

    static Zip64Values locate(const uint8_t *field, size_t length, bool needUncompressed, bool needCompressed,
                              bool needOffset)
    {
        Zip64Values values;
        if (!needUncompressed && !needCompressed && !needOffset)
            return values;
        const std::optional<ExtraBlock> block = findExtraBlock(field, length, ExtraZip64);
        if (!block)
            return values;
        size_t at = block->dataStart;
        auto take = [&](bool needed, std::optional<size_t> &where) {
            if (!needed)
                return;
            if (at + 8 <= block->end())
                where = at;
            at += 8;
        };
        take(needUncompressed, values.uncompressedAt);
        take(needCompressed, values.compressedAt);
        take(needOffset, values.localHeaderOffsetAt);
        return values;
    }
};

} // namespace qvzip::zipformat
