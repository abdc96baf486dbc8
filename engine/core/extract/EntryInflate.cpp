// Deflated entries through ISA-L's inflater, which decodes a stream a piece at a time
// at about the speed libdeflate reaches only on a whole buffer: memory stays at the
// two buffers below whatever the entry's size.
#include "EntryDecoder.h"

#include <isa-l/igzip_lib.h>

#include <memory>
#include <vector>

namespace qvzip::engine {

namespace {

constexpr size_t InputPiece = 256 * 1024;
constexpr size_t OutputPiece = 1024 * 1024;

} // namespace

EngineError EntryDecoder::inflatePieces(const ByteSource &source, uint64_t offset, uint64_t length, uint64_t size,
                                        EntryOutput &output)
{
    // The state holds the 32 KiB window and the decoding tables: too large for the stack.
    const auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_DEFLATE;
    std::vector<uint8_t> in(static_cast<size_t>(std::min<uint64_t>(length, InputPiece)) + 1);
    std::vector<uint8_t> out(static_cast<size_t>(std::min<uint64_t>(size, OutputPiece)) + 1);
    uint64_t produced = 0;
    EngineError error = EngineError::None;
    while (state->block_state != ISAL_BLOCK_FINISH) {
        if (state->avail_in == 0) {
            size_t n = 0;
            if (const EngineError e = readPiece(source, offset, length, in, n); e != EngineError::None)
                return e;
            state->next_in = in.data();
            state->avail_in = static_cast<uint32_t>(n);
        }
        state->next_out = out.data();
        state->avail_out = static_cast<uint32_t>(out.size());
        const uint32_t inputBefore = state->avail_in;
        const int status = isal_inflate(state.get());
        if (status < 0)
            return fail(EngineError::DataCorrupt, "its compressed data is damaged");
        const size_t n = out.size() - state->avail_out;
        // One byte of room beyond the declared size shows data that runs past it.
        if (produced + n > size)
            return fail(EngineError::SizeMismatch, "its data inflates past its declared size");
        produced += n;
        if (n > 0 && !deliver(out.data(), n, output, error))
            return error;
        // Neither input taken nor output made: the decoder is stuck on this data.
        if (n == 0 && state->avail_in == inputBefore && inputBefore != 0 && state->block_state != ISAL_BLOCK_FINISH)
            return fail(EngineError::DataCorrupt, "its compressed data is damaged");
    }
    if (produced != size)
        return fail(EngineError::SizeMismatch, "its data is shorter than its declared size");
    return EngineError::None;
}

} // namespace qvzip::engine
