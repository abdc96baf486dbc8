/*
 * Unpacks bzip2 data from an Input to an Output through libbz2, one output chunk at a time. A loop
 * refills the input when it runs dry, decompresses, writes what came out and then judges the
 * result code; streams placed one after another are decoded as one until uncompressedSize bytes
 * have been produced.
 */
#include "Bzip2Decoder.h"

#include <bzlib.h>

#include <vector>

namespace qvzip::engine {

namespace {

struct Bzip2Stream {
    bz_stream s {};
    bool ready = false;
    // Also restarts a stream in use: the old state is released, and the cleared bz_stream loses
    // its input pointer, which decode() has to save.
    bool start()
    {
        end();
        s = bz_stream {};
        ready = BZ2_bzDecompressInit(&s, 0, 0) == BZ_OK;
        return ready;
    }
    void end()
    {
        if (ready)
            BZ2_bzDecompressEnd(&s);
        ready = false;
    }
    ~Bzip2Stream() { end(); }
};

} // namespace

MethodDecoder::Status Bzip2Decoder::decode(Input &input, Output &output, uint64_t uncompressedSize)
{
    Bzip2Stream stream;
    if (!stream.start())
        return Status::OutOfMemory;
    std::vector<char> out(OutputChunk);
    uint64_t produced = 0;
    bool inputEnded = false;
    for (;;) {
        if (stream.s.avail_in == 0 && !inputEnded) {
            const uint8_t *data = nullptr;
            size_t length = 0;
            if (input.next(data, length)) {
                // libbz2 counts in unsigned int; the caller's chunks are far smaller.
                stream.s.next_in = const_cast<char *>(reinterpret_cast<const char *>(data));
                stream.s.avail_in = static_cast<unsigned>(length);
            } else {
                inputEnded = true;
            }
        }
        const unsigned before = stream.s.avail_in;
        stream.s.next_out = out.data();
        stream.s.avail_out = static_cast<unsigned>(out.size());
        const int r = BZ2_bzDecompress(&stream.s);
        const size_t n = out.size() - stream.s.avail_out;
        // Written before r is examined, since the call that reports the end of the stream may also
        // have delivered its last bytes.
        if (n > 0 && !output.write(reinterpret_cast<const uint8_t *>(out.data()), n))
            return Status::Stopped;
        produced += n;
        if (r == BZ_MEM_ERROR)
            return Status::OutOfMemory;
        if (r != BZ_OK && r != BZ_STREAM_END)
            return failWith(Status::Corrupt, "not a valid bzip2 stream");
        if (r == BZ_STREAM_END) {
            if (produced >= uncompressedSize)
                return Status::Done;
            // Another stream may follow.
            const char *rest = stream.s.next_in;
            // The unread bytes lie in the input's chunk, not in the stream, so they outlast the
            // restart and are handed to the new stream.
            const unsigned restLength = stream.s.avail_in;
            if (restLength == 0 && inputEnded)
                return Status::Done;
            if (!stream.start())
                return Status::OutOfMemory;
            stream.s.next_in = const_cast<char *>(rest);
            stream.s.avail_in = restLength;
            continue;
        }
        // No output and no input consumed means no progress: at the end of input the data is cut
        // short, with input left it is invalid. An empty chunk before the end just leads to
        // another round.
        if (n == 0 && stream.s.avail_in == before && (inputEnded || before != 0))
            return inputEnded ? Status::Truncated : failWith(Status::Corrupt, "not a valid bzip2 stream");
    }
}

} // namespace qvzip::engine
