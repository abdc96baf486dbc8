#pragma once

#include "SfxSettings.h"
#include "ZipTail.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvzip::sfx {

// A self-extracting file as this program finds it: the program itself, the
// settings block right behind the program's ELF image, and the archive after it.
//
// The program's own size is taken from its ELF headers (ElfImageSize), not from
// a number compiled in or a marker searched for: the ELF structures are the one
// thing that always ends where the copied program ends, and a search could be
// fooled by archive data that happens to hold the marker bytes.
class SfxImage {
public:
    enum class Status { Ok, CannotOpen, NotAProgram, NoSettingsBlock };

    SfxImage(const SfxImage &) = delete;
    SfxImage &operator=(const SfxImage &) = delete;
    SfxImage(SfxImage &&other) noexcept;
    SfxImage &operator=(SfxImage &&other) noexcept;
    ~SfxImage();

    // Opens a self-extracting file; the program's own is "/proc/self/exe".
    static SfxImage open(const std::string &path);

    Status status() const { return m_status; }
    // A sentence for the user when status() is not Ok.
    std::string errorText() const;

    const std::string &path() const { return m_path; }
    int fd() const { return m_fd; }
    std::uint64_t stubSize() const { return m_stubSize; }
    std::uint64_t archiveStart() const { return m_stubSize + SfxSettings::BlockSize; }
    std::uint64_t fileSize() const { return m_fileSize; }
    const SfxSettings &settings() const { return m_settings; }

    // The size check: the archive's end records must be there, end exactly at
    // the end of the file, and place the directory inside the archive part.
    // A file cut short while copying or downloading has no end record, and one
    // with bytes added or lost in the middle puts its directory elsewhere.
    // Empty when the file is whole, else the reason for the user.
    std::optional<std::string> sizeProblem() const;

private:
    SfxImage() = default;

    std::string m_path;
    int m_fd = -1;
    Status m_status = Status::CannotOpen;
    int m_openErrno = 0;
    std::uint64_t m_stubSize = 0;
    std::uint64_t m_fileSize = 0;
    SfxSettings m_settings;
};

} // namespace qvzip::sfx
