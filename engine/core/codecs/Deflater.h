#pragma once

#include "ByteBuffer.h"

#include <cstddef>
#include <cstdint>

namespace qvzip::engine {

// Raw deflate with libdeflate (faster than zlib at every level, and smaller at
// level 9). A large file is cut into chunks compressed independently, on
// several threads; each chunk's stream but the last is then made continuable:
// a non-final piece that ends on a byte boundary (its final-block bit cleared,
// an empty stored block appended), so the pieces simply concatenate into one
// valid stream.
// The result depends only on the data, the level and the chunk size, never on
// the number of threads.
class Deflater {
public:
    // Compresses input at a zip level (1 to 9) into output (replaced), as a
    // complete raw deflate stream. False on failure. Whether storing is better
    // is the caller's call.
    static bool compress(const uint8_t *input, size_t length, int level, PieceBuffer &output);

    // Clears the final-block bit of a complete raw deflate stream and appends an
    // empty stored block, so that another stream can follow it. False on a
    // malformed stream.
    static bool makeContinuable(PieceBuffer &stream);
    // The same for two streams, walked together: about twice as fast as one
    // after the other.
    static bool makeContinuable(PieceBuffer &first, PieceBuffer &second);

    // Where the last block of a raw deflate stream starts and where the stream
    // ends, in bits from its start, found by walking the blocks' codes without
    // decoding. False when the blocks are malformed or the data ends inside them.
    static bool findFinalBlock(const uint8_t *data, size_t length, uint64_t &headerBit, uint64_t &endBit);
};

} // namespace qvzip::engine
