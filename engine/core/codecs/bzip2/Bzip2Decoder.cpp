/*
 * Runs one Bzip2Stream over the input and turns its result into the status MethodDecoder callers
 * expect, adding the problem text for corrupt data.
 */
#include "Bzip2Decoder.h"

#include "Bzip2Stream.h"

#include <new>

namespace qvzip::engine {

MethodDecoder::Status Bzip2Decoder::decode(Input &input, Output &output, uint64_t uncompressedSize)
{
    // Constructing the stream already allocates its block and output buffer, so it belongs inside
    // the try with the decoding.
    try {
        Bzip2Stream stream(input, output);
        switch (stream.decode(uncompressedSize)) {
        case Bzip2Stream::Result::Done:
            return Status::Done;
        case Bzip2Stream::Result::Stopped:
            return Status::Stopped;
        case Bzip2Stream::Result::Truncated:
            return Status::Truncated;
        case Bzip2Stream::Result::Corrupt:
            return failWith(Status::Corrupt, stream.problem());
        case Bzip2Stream::Result::OutOfMemory:
            return Status::OutOfMemory;
        }
    } catch (const std::bad_alloc &) {
        return Status::OutOfMemory;
    }
    return Status::OutOfMemory;
}

} // namespace qvzip::engine
