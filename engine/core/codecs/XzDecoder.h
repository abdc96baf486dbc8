#pragma once

#include "MethodDecoder.h"

namespace qvzip::engine {

// Zip method 95: an .xz stream (or several, with padding between them)
// through liblzma's stream decoder, which also verifies the stream's own
// check. Streams needing more than MemoryLimit are refused.
class XzDecoder final : public MethodDecoder {
public:
    Status decode(Input &input, Output &output, uint64_t uncompressedSize) override;
};

} // namespace qvzip::engine
