/*
 * Feeds chunks to lzma_code and writes out what each call yields, until the stream ends, fails or
 * stops moving. The caller must have initialised stream with a liblzma decoder first.
 */
#include "LzmaStreamRunner.h"

#include <vector>

namespace qvzip::engine {

using Status = MethodDecoder::Status;

// problem is set only on some failures and may be null after Corrupt, in which case the callers
// supply their own text.
Status LzmaStreamRunner::run(MethodDecoder::Input &input, MethodDecoder::Output &output, const uint8_t *pending,
                             size_t pendingLength, const char *&problem)
{
    std::vector<uint8_t> out(MethodDecoder::OutputChunk);
    stream.next_in = pending;
    stream.avail_in = pendingLength;
    bool inputEnded = false;
    for (;;) {
        if (stream.avail_in == 0 && !inputEnded) {
            const uint8_t *data = nullptr;
            size_t length = 0;
            if (input.next(data, length)) {
                stream.next_in = data;
                stream.avail_in = length;
            } else {
                inputEnded = true;
            }
        }
        const size_t before = stream.avail_in;
        stream.next_out = out.data();
        stream.avail_out = out.size();
        // LZMA_FINISH tells liblzma that no more input will come, which a decoder of concatenated
        // streams needs before it can report the end.
        const lzma_ret r = lzma_code(&stream, inputEnded ? LZMA_FINISH : LZMA_RUN);
        const size_t n = out.size() - stream.avail_out;
        // Written before r is examined, so the last bytes of a stream, and those decoded ahead of
        // an error, still go out.
        if (n > 0 && !output.write(out.data(), n))
            return Status::Stopped;
        switch (r) {
        case LZMA_OK:
            break;
        case LZMA_STREAM_END:
            return Status::Done;
        case LZMA_MEM_ERROR:
            return Status::OutOfMemory;
        case LZMA_MEMLIMIT_ERROR:
            problem = "it needs more than 1 GiB of memory to decode";
            return Status::TooMuchMemory;
        case LZMA_BUF_ERROR:
            if (inputEnded)
                return Status::Truncated;
            [[fallthrough]];
        default:
            problem = r == LZMA_OPTIONS_ERROR ? "unsupported options" : nullptr;
            return Status::Corrupt;
        }
        // A call that neither consumed nor produced anything would repeat forever. With before at
        // 0 and the input still open, it merely lacked data, so the loop asks for the next chunk.
        if (n == 0 && stream.avail_in == before && (inputEnded || before != 0))
            return inputEnded ? Status::Truncated : Status::Corrupt;
    }
}

} // namespace qvzip::engine
