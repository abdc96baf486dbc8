#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qvzip::engine {

// Decodes one entry's compressed data for the methods beyond stored and
// deflate (bzip2, LZMA, XZ, Zstandard, Deflate64), in bounded chunks: input is
// pulled from an Input as the decoder needs it, output is pushed to an Output
// in pieces of at most a few hundred kilobytes, so no entry is ever held whole.
//
// A decoder only decodes. The caller owns everything around it: reading and
// decrypting the input, the declared sizes (the Output refuses bytes past the
// declared size), the CRC and the messages for read or write failures.
//
// Damaged or hostile streams end in Corrupt, Truncated or TooMuchMemory,
// never in a crash or a loop that consumes no input.
class MethodDecoder {
public:
    // The entry's data after decryption, chunk by chunk.
    class Input {
    public:
        virtual ~Input() = default;
        // The next chunk; false at the end of the data or when it cannot be
        // read (the caller knows which).
        virtual bool next(const uint8_t *&data, size_t &length) = 0;
    };
    // Where decoded bytes go; false stops the decoder (too many bytes, a
    // write error or cancellation: the caller knows which).
    class Output {
    public:
        virtual ~Output() = default;
        virtual bool write(const uint8_t *data, size_t length) = 0;
    };

    enum class Status {
        Done,           // the stream ended properly
        Stopped,        // the Output or Input said stop
        Truncated,      // the data ended inside the stream
        Corrupt,        // the data is not a valid stream of the method
        TooMuchMemory,  // the stream asks for more memory than we grant
        OutOfMemory,
    };

    // Dictionaries and windows above this are refused: no real writer needs
    // more, and a hostile header must not make us allocate gigabytes.
    static constexpr uint64_t MemoryLimit = 1ull << 30;
    // Output is pushed in pieces of at most this size.
    static constexpr size_t OutputChunk = 256 * 1024;

    virtual ~MethodDecoder() = default;

    // Decodes the whole stream. uncompressedSize is the declared size (LZMA
    // streams without an end marker stop there).
    virtual Status decode(Input &input, Output &output, uint64_t uncompressedSize) = 0;
    // Why Corrupt or TooMuchMemory, in a few words ("" when nothing to add).
    const std::string &problem() const { return m_problem; }

    // A decoder for the method, or null when there is none. flags are the
    // entry's general-purpose bits (LZMA's end-marker bit).
    static std::unique_ptr<MethodDecoder> create(uint16_t method, uint16_t flags);
    static bool handles(uint16_t method);

protected:
    MethodDecoder() = default;
    MethodDecoder(const MethodDecoder &) = delete;
    MethodDecoder &operator=(const MethodDecoder &) = delete;
    Status failWith(Status status, std::string problem)
    {
        m_problem = std::move(problem);
        return status;
    }

private:
    std::string m_problem;
};

} // namespace qvzip::engine
