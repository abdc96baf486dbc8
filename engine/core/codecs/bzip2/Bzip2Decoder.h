#pragma once

#include "MethodDecoder.h"

namespace qvzip::engine {

// Zip method 12 through our own bzip2 decoder (Bzip2Stream). Streams written
// one after another (as parallel compressors do) are decoded in turn while
// the declared size is not reached yet.
class Bzip2Decoder final : public MethodDecoder {
public:
    Status decode(Input &input, Output &output, uint64_t uncompressedSize) override;
};

} // namespace qvzip::engine
