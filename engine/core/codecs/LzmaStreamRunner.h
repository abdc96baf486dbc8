#pragma once

#include "MethodDecoder.h"

#include <lzma.h>

namespace qvzip::engine {

// Drives a liblzma stream that is already set up (raw LZMA or .xz) from an
// Input to an Output, and ends it. Shared by LzmaDecoder and XzDecoder.
class LzmaStreamRunner {
public:
    LzmaStreamRunner() = default;
    ~LzmaStreamRunner() { lzma_end(&stream); }
    LzmaStreamRunner(const LzmaStreamRunner &) = delete;
    LzmaStreamRunner &operator=(const LzmaStreamRunner &) = delete;

    // Input the caller read ahead (the zip's LZMA header) is not part of
    // the stream; pending is what of that chunk belongs to it.
    MethodDecoder::Status run(MethodDecoder::Input &input, MethodDecoder::Output &output, const uint8_t *pending,
                              size_t pendingLength, const char *&problem);

    lzma_stream stream = LZMA_STREAM_INIT;
};

} // namespace qvzip::engine
