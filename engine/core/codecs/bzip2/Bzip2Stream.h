#pragma once

#include "Bzip2BitReader.h"
#include "Bzip2Block.h"
#include "MethodDecoder.h"

#include <memory>
#include <string>
#include <vector>

namespace qvzip::engine {

// Our own bzip2 decoder: streams of blocks, each block checked against its
// CRC and each stream against the CRC combined from its blocks. Output goes
// to the Output in pieces of MethodDecoder::OutputChunk.
//
// Blocks with the randomised bit (written only by bzip2 0.9.0) are read
// here but rebuilt as a one-block stream for libbz2, which knows the
// randomisation: they are far too rare to carry its table ourselves.
class Bzip2Stream {
public:
    enum class Result { Done, Stopped, Truncated, Corrupt, OutOfMemory };

    Bzip2Stream(MethodDecoder::Input &input, MethodDecoder::Output &output);
    Bzip2Stream(const Bzip2Stream &) = delete;
    Bzip2Stream &operator=(const Bzip2Stream &) = delete;
    ~Bzip2Stream();

    // Decodes streams one after another until one ends with at least
    // declaredSize bytes out, or the input ends after a whole stream.
    Result decode(uint64_t declaredSize);
    const std::string &problem() const { return m_problem; }
    uint64_t produced() const { return m_produced; }

private:
    Result readStream();
    Result readBlock(int level, uint32_t crc);
    Result readRandomisedBlock(int level, uint32_t crc);
    bool flush();
    Result fail(std::string problem);

    Bzip2BitReader m_in;
    MethodDecoder::Output &m_output;
    std::unique_ptr<Bzip2Block> m_block = std::make_unique<Bzip2Block>();
    std::vector<uint8_t> m_out = std::vector<uint8_t>(MethodDecoder::OutputChunk);
    size_t m_fill = 0;
    uint64_t m_produced = 0;
    std::string m_problem;
};

} // namespace qvzip::engine
