/*
 * Decodes Zstandard frames with one libzstd context, pulling a chunk whenever the previous one is
 * used up and writing out after each call. frameOpen tells a proper end between frames from a
 * truncation inside one.
 */
#include "ZstdDecoder.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <bit>
#include <memory>
#include <vector>

namespace qvzip::engine {

namespace {

// Lets unique_ptr release the context on every return path.
struct ContextFree {
    void operator()(ZSTD_DCtx *context) const { ZSTD_freeDCtx(context); }
};

} // namespace

MethodDecoder::Status ZstdDecoder::decode(Input &input, Output &output, uint64_t uncompressedSize)
{
    std::unique_ptr<ZSTD_DCtx, ContextFree> context(ZSTD_createDCtx());
    if (!context)
        return Status::OutOfMemory;
    // libzstd takes the limit as a power of two: the bit width of 1 << 30 is 31, so this is 30.
    const int windowLog = std::bit_width(MemoryLimit) - 1;
    if (ZSTD_isError(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, windowLog)))
        return Status::OutOfMemory;
    std::vector<uint8_t> out(OutputChunk);
    ZSTD_inBuffer in { nullptr, 0, 0 };
    uint64_t produced = 0;
    bool inputEnded = false;
    bool frameOpen = false;
    for (;;) {
        if (in.pos == in.size && !inputEnded) {
            const uint8_t *data = nullptr;
            size_t length = 0;
            if (input.next(data, length))
                in = ZSTD_inBuffer { data, length, 0 };
            else
                inputEnded = true;
        }
        // Data that holds no frame at all also ends here as Done; the decoder does not compare
        // produced with the declared size.
        if (in.pos == in.size && inputEnded && !frameOpen)
            return Status::Done;
        const size_t before = in.pos;
        ZSTD_outBuffer o { out.data(), out.size(), 0 };
        const size_t r = ZSTD_decompressStream(context.get(), &o, &in);
        if (ZSTD_isError(r)) {
            if (ZSTD_getErrorCode(r) == ZSTD_error_frameParameter_windowTooLarge)
                return failWith(Status::TooMuchMemory, "its Zstandard window needs more than 1 GiB of memory");
            if (ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation)
                return Status::OutOfMemory;
            return failWith(Status::Corrupt, std::string("not a valid Zstandard stream (")
                                                 + ZSTD_getErrorName(r) + ")");
        }
        if (o.pos > 0 && !output.write(out.data(), o.pos))
            return Status::Stopped;
        produced += o.pos;
        // libzstd returns 0 once a frame is fully decoded and flushed, otherwise a hint for the
        // next read size. The next call after a 0 starts a new frame.
        frameOpen = r != 0;
        // A finished frame with everything declared delivered: what follows
        // (padding some writers leave) is not ours to judge.
        if (!frameOpen && produced >= uncompressedSize)
            return Status::Done;
        // No progress. After the end of the input the loop still runs while libzstd hands out
        // buffered output, and only a call that yields nothing means truncation. An empty chunk is
        // no error, as in.pos equals in.size then.
        if (o.pos == 0 && in.pos == before && (inputEnded || in.pos != in.size))
            return inputEnded ? Status::Truncated : failWith(Status::Corrupt, "not a valid Zstandard stream");
    }
}

} // namespace qvzip::engine
