// ceiling: the compressor alone on one thread, over the same pieces the
// engine cuts a large file into, without reading, checksums, joining the
// pieces or writing. Twice this speed is what two cores could do at best.
#include "Commands.h"

#include "CompressionJobs.h"
#include "Deflater.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace qvzip::bench {

int runCeiling(const std::vector<std::string> &args)
{
    int level = 6;
    std::string path;
    for (const std::string &arg : args) {
        if (arg.size() == 2 && arg[0] == '-' && arg[1] >= '1' && arg[1] <= '9')
            level = arg[1] - '0';
        else if (path.empty() && !arg.empty() && arg[0] != '-')
            path = arg;
        else
            path.clear(), level = -1;
    }
    if (path.empty() || level < 0) {
        std::fprintf(stderr, "usage: zipbench ceiling [-1..-9] FILE\n");
        return 2;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
    }
    engine::PieceBuffer output;
    size_t produced = 0;
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0, n = 0; at < data.size(); at += n) {
        n = engine::CompressionJobs::pieceLength(data.size(), at);
        if (!engine::Deflater::compress(data.data() + at, n, level, output)) {
            std::fprintf(stderr, "compression failed\n");
            return 1;
        }
        produced += output.size();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("ceiling: level %d, %zu bytes to %zu, %.3f s on one thread\n", level, data.size(), produced, seconds);
    return 0;
}

} // namespace qvzip::bench
