#pragma once

#include "MethodDecoder.h"

namespace qvzip::engine {

// Zip method 9, Deflate64: deflate with a 64 KiB window, length code 285
// standing for 3 to 65538 bytes (16 extra bits) and distance codes 30 and 31
// reaching 32769 to 65536 bytes back (14 extra bits). No packaged library
// decodes it, so this is our own decoder, written for speed: a 64-bit bit
// buffer, two-level Huffman tables and a flat output buffer that keeps the
// last 64 KiB as history whenever it is passed on.
class Inflate64Decoder final : public MethodDecoder {
public:
    Status decode(Input &input, Output &output, uint64_t uncompressedSize) override;
};

} // namespace qvzip::engine
