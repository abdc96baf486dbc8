#pragma once

#include "MethodDecoder.h"

namespace qvzip::engine {

// Zip methods 93 (and 20, which early writers used) through libzstd. Frames
// written one after another are decoded in turn; windows above MemoryLimit
// are refused.
class ZstdDecoder final : public MethodDecoder {
public:
    Status decode(Input &input, Output &output, uint64_t uncompressedSize) override;
};

} // namespace qvzip::engine
