/*
 * Finds where an ELF program ends within a file by taking the largest end offset among its header,
 * its two tables and what their entries point to. elfImageSize() checks the magic bytes and picks
 * the 32-bit or 64-bit record types for imageEnd(). A table that cannot be read in full gives no
 * result rather than a size too small.
 */
#include "ElfImageSize.h"

#include "FileReader.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qvzip::sfx {
namespace {

// The same walk for both ELF classes; only the record types differ.
template <typename Ehdr, typename Phdr, typename Shdr>
std::optional<std::uint64_t> imageEnd(int fd, const unsigned char *ident)
{
    Ehdr header{};
    std::memcpy(&header, ident, sizeof header);
    std::uint64_t end = sizeof(Ehdr);

    if (header.e_phnum > 0) {
        // Entries of another size would be read at wrong offsets.
        if (header.e_phentsize != sizeof(Phdr))
            return std::nullopt;
        std::vector<Phdr> segments(header.e_phnum);
        if (!readExactly(fd, header.e_phoff, segments.data(), segments.size() * sizeof(Phdr)))
            return std::nullopt;
        end = std::max<std::uint64_t>(end, header.e_phoff + segments.size() * sizeof(Phdr));
        // Uses the size in the file, not in memory, which also counts zeroed data that takes no
        // bytes there.
        for (const Phdr &segment : segments)
            end = std::max<std::uint64_t>(end, std::uint64_t(segment.p_offset) + segment.p_filesz);
    }
    if (header.e_shnum > 0) {
        if (header.e_shentsize != sizeof(Shdr))
            return std::nullopt;
        std::vector<Shdr> sections(header.e_shnum);
        if (!readExactly(fd, header.e_shoff, sections.data(), sections.size() * sizeof(Shdr)))
            return std::nullopt;
        // A table at 16000 with 30 entries of 64 bytes ends at 17920.
        end = std::max<std::uint64_t>(end, header.e_shoff + sections.size() * sizeof(Shdr));
        for (const Shdr &section : sections) {
            // SHT_NOBITS sections such as .bss have a size but occupy nothing in the file.
            if (section.sh_type != SHT_NOBITS)
                end = std::max<std::uint64_t>(end, std::uint64_t(section.sh_offset) + section.sh_size);
        }
    }
    return end;
}

} // namespace

std::optional<std::uint64_t> elfImageSize(int fd)
{
    unsigned char ident[sizeof(Elf64_Ehdr)] = {};
    // The shorter 32-bit header comes first, so that a tiny 32-bit file is not refused.
    if (!readExactly(fd, 0, ident, sizeof(Elf32_Ehdr)))
        return std::nullopt;
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    if (ident[EI_CLASS] == ELFCLASS64) {
        if (!readExactly(fd, 0, ident, sizeof(Elf64_Ehdr)))
            return std::nullopt;
        return imageEnd<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(fd, ident);
    }
    if (ident[EI_CLASS] == ELFCLASS32)
        return imageEnd<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(fd, ident);
    return std::nullopt;
}

} // namespace qvzip::sfx
