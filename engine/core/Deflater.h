#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvzip::engine {

// Raw deflate with libdeflate (faster than zlib at every level, and smaller at
// level 9). A large file is cut into chunks compressed independently, on
// several threads; each chunk but the last is turned into a non-final piece
// that ends on a byte boundary (its final-block bit cleared, an empty stored
// block appended), so the pieces simply concatenate into one valid stream.
// The result depends only on the data, the level and the chunk size, never on
// the number of threads.
class Deflater {
public:
    // Compresses input at a zip level (1 to 9) into output (replaced); a non-final piece is made
    // continuable. False on failure. Whether storing is better is the caller's call.
    static bool compress(const uint8_t *input, size_t length, int level, bool finalPiece,
                         std::vector<uint8_t> &output);

    // Clears the final-block bit of a complete raw deflate stream and appends an
    // empty stored block, so that another stream can follow it. Finds the last
    // block with zlib's block-by-block inflate. False on a malformed stream.
    static bool makeContinuable(std::vector<uint8_t> &stream);
};

} // namespace qvzip::engine
