#pragma once

#include <cstddef>
#include <cstdint>

namespace qvzip::sfx {

// pread until the whole range arrived; false on an error or a short file.
bool readExactly(int fd, std::uint64_t offset, void *buffer, std::size_t length);

} // namespace qvzip::sfx
