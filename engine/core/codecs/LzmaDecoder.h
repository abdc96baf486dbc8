#pragma once

#include "MethodDecoder.h"

namespace qvzip::engine {

// Zip method 14: raw LZMA through liblzma, behind the zip's own header (two
// version bytes, the properties' size as 16 bits, then the five properties
// bytes). With the end-marker flag (bit 1) the stream runs to its end marker;
// without it, it stops at the declared size, where an end marker may follow.
class LzmaDecoder final : public MethodDecoder {
public:
    explicit LzmaDecoder(bool endMarker) : m_endMarker(endMarker) {}
    Status decode(Input &input, Output &output, uint64_t uncompressedSize) override;

private:
    bool m_endMarker = false;
};

} // namespace qvzip::engine
