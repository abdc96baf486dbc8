/*
 * Opens a file, finds where its ELF program ends, reads the settings block there and keeps the
 * descriptor open for the later check of the archive's end. open() reports failure through the
 * status of the image it returns, and errorText() turns that status into a sentence. sizeProblem()
 * works on the descriptor, file size and stub size that open() stored, so it has a meaning only
 * once the status is Ok.
 */
#include "SfxImage.h"

#include "ElfImageSize.h"
#include "FileReader.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qvzip::sfx {

SfxImage::SfxImage(SfxImage &&other) noexcept
    : m_path(std::move(other.m_path)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_status(other.m_status),
      m_openErrno(other.m_openErrno),
      m_stubSize(other.m_stubSize),
      m_fileSize(other.m_fileSize),
      m_settings(std::move(other.m_settings))
{
}

SfxImage &SfxImage::operator=(SfxImage &&other) noexcept
{
    // Without this test an image assigned to itself would close its own descriptor.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_status = other.m_status;
        m_openErrno = other.m_openErrno;
        m_stubSize = other.m_stubSize;
        m_fileSize = other.m_fileSize;
        m_settings = std::move(other.m_settings);
    }
    return *this;
}

SfxImage::~SfxImage()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

SfxImage SfxImage::open(const std::string &path)
{
    SfxImage image;
    image.m_path = path;
    image.m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (image.m_fd < 0 || ::fstat(image.m_fd, &info) != 0) {
        // errno is saved at once, before another call can change it. If fstat was the call that
        // failed, the open descriptor is closed by the image's destructor.
        image.m_openErrno = errno;
        image.m_status = Status::CannotOpen;
        return image;
    }
    image.m_fileSize = static_cast<std::uint64_t>(info.st_size);

    const std::optional<std::uint64_t> programSize = elfImageSize(image.m_fd);
    if (!programSize) {
        image.m_status = Status::NotAProgram;
        return image;
    }
    image.m_stubSize = *programSize;

    std::array<std::uint8_t, SfxSettings::BlockSize> block{};
    std::optional<SfxSettings> settings;
    // A failed read leaves the settings empty, so it ends in the same status as a block that does
    // not parse.
    if (readExactly(image.m_fd, image.m_stubSize, block.data(), block.size()))
        settings = SfxSettings::parse(block);
    if (!settings) {
        image.m_status = Status::NoSettingsBlock;
        return image;
    }
    image.m_settings = std::move(*settings);
    image.m_status = Status::Ok;
    return image;
}

std::string SfxImage::errorText() const
{
    std::string shown = m_path;
    // The link is resolved to show the user the file's real name; if that fails, the link's own
    // path is shown.
    if (m_path == "/proc/self/exe") {
        std::error_code error;
        const std::filesystem::path real = std::filesystem::read_symlink(m_path, error);
        if (!error)
            shown = real.string();
    }
    switch (m_status) {
    case Status::Ok:
        return {};
    case Status::CannotOpen:
        return "cannot read " + shown + ": " + std::strerror(m_openErrno);
    case Status::NotAProgram:
        return shown + " is not a program file";
    case Status::NoSettingsBlock:
        return shown + " carries no archive: there is no self-extractor settings block behind the program";
    }
    return {};
}

std::optional<std::string> SfxImage::sizeProblem() const
{
    const std::string damaged = "The archive in this file is incomplete or damaged";
    const std::string hint = " (was it cut short while copying or downloading?). Nothing was extracted.";
    const std::optional<ZipTail> tail = ZipTail::find(m_fd, m_fileSize, archiveStart());
    if (!tail || tail->endRecordOffset < archiveStart())
        return damaged + ": its end record is missing" + hint;
    if (tail->logicalEnd() != m_fileSize) {
        return damaged + ": the file has " + std::to_string(m_fileSize) + " bytes, the archive says " +
               std::to_string(tail->logicalEnd()) + hint;
    }
    // The directory offset counts from the start of the file in a converted
    // archive, or from the archive's own start when it was copied unchanged.
    if (tail->directoryOffset > m_fileSize || tail->directorySize > m_fileSize)
        return damaged + ": its directory lies outside the file" + hint;
    // Both values were just limited to the file size, so the sum cannot wrap. With archiveStart()
    // at 1000 and a directory occupying bytes 1500 to 1600, a stored offset of 1500 fits the first
    // form and 500 the second, as 500 + 100 + 1000 is 1600.
    const std::uint64_t directoryEnd = tail->directoryOffset + tail->directorySize;
    const bool fromFileStart =
        tail->directoryOffset >= archiveStart() && directoryEnd == tail->directoryEndOffset;
    const bool fromArchiveStart = directoryEnd + archiveStart() == tail->directoryEndOffset;
    if (!fromFileStart && !fromArchiveStart)
        return damaged + ": its directory is not where the end record places it" + hint;
    return std::nullopt;
}

} // namespace qvzip::sfx
