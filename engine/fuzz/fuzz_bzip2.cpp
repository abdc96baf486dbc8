// Our bzip2 decoder beside libbz2 on the same bytes: it must never crash,
// and whenever it accepts a stream libbz2 must accept it too and produce the
// same bytes. The input arrives in uneven chunks so chunk ends fall anywhere
// in the bit stream.

#include "Bzip2Decoder.h"

#include <bzlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using qvzip::engine::MethodDecoder;

namespace {

struct ChunkedInput : MethodDecoder::Input {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    size_t step = 1;
    ChunkedInput(const uint8_t *d, size_t n, size_t firstStep) : data(d), size(n), step(firstStep) { }
    bool next(const uint8_t *&chunk, size_t &length) override
    {
        if (pos >= size)
            return false;
        length = step < size - pos ? step : size - pos;
        chunk = data + pos;
        pos += length;
        step = step * 3 + 1;
        return true;
    }
};

struct Collect : MethodDecoder::Output {
    std::string bytes;
    bool write(const uint8_t *data, size_t length) override
    {
        if (bytes.size() + length > (64u << 20))
            return false;
        bytes.append(reinterpret_cast<const char *>(data), length);
        return true;
    }
};

// libbz2 over streams written one after another; false unless all are whole.
bool libbz2(const uint8_t *data, size_t size, std::string &out)
{
    size_t pos = 0;
    std::vector<char> buffer(1 << 16);
    do {
        bz_stream s {};
        if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
            return false;
        s.next_in = const_cast<char *>(reinterpret_cast<const char *>(data + pos));
        s.avail_in = unsigned(size - pos);
        int r = BZ_OK;
        while (r == BZ_OK) {
            s.next_out = buffer.data();
            s.avail_out = unsigned(buffer.size());
            r = BZ2_bzDecompress(&s);
            const size_t n = buffer.size() - s.avail_out;
            out.append(buffer.data(), n);
            if (r == BZ_OK && n == 0 && s.avail_in == 0)
                r = BZ_UNEXPECTED_EOF;
            if (out.size() > (64u << 20))
                r = BZ_MEM_ERROR;
        }
        pos = size - s.avail_in;
        BZ2_bzDecompressEnd(&s);
        if (r != BZ_STREAM_END)
            return false;
    } while (pos < size);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    ChunkedInput input(data + 1, size - 1, size_t(data[0] % 64) + 1);
    Collect ours;
    qvzip::engine::Bzip2Decoder decoder;
    const MethodDecoder::Status status = decoder.decode(input, ours, UINT64_MAX);
    if (status != MethodDecoder::Status::Done)
        return 0;
    std::string theirs;
    if (!libbz2(data + 1, size - 1, theirs) || theirs != ours.bytes)
        std::abort();
    return 0;
}
