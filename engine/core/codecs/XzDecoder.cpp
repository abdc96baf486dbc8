#include "XzDecoder.h"

#include "LzmaStreamRunner.h"

namespace qvzip::engine {

MethodDecoder::Status XzDecoder::decode(Input &input, Output &output, uint64_t)
{
    LzmaStreamRunner runner;
    // Concatenated: the stream ends at the end of the entry's data, after any
    // further streams and padding.
    const lzma_ret r = lzma_stream_decoder(&runner.stream, MemoryLimit, LZMA_CONCATENATED);
    if (r != LZMA_OK)
        return r == LZMA_MEM_ERROR ? Status::OutOfMemory : failWith(Status::Corrupt, "liblzma refused the stream");
    const char *problem = nullptr;
    const Status status = runner.run(input, output, nullptr, 0, problem);
    if (status == Status::Corrupt || status == Status::TooMuchMemory)
        return failWith(status, problem ? problem : "not a valid XZ stream");
    return status;
}

} // namespace qvzip::engine
