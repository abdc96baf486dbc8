#pragma once

#include <cstdint>
#include <optional>

namespace qvzip::sfx {

// The number of bytes an ELF program occupies at the start of a file: the end
// of the furthest of its headers, program segments and sections. Anything the
// linker wrote lies below it, so whatever was appended to the program starts
// exactly there, even after the program was stripped or relinked.
// Empty when the file does not start with a readable ELF header.
std::optional<std::uint64_t> elfImageSize(int fd);

} // namespace qvzip::sfx
