#pragma once

// The settings block of a self-extracting program: 256 bytes between the stub and
// the archive. The archive component writes it, the stub reads it; both do so
// here, so the layout is stated once. Header-only plain C++ with no dependency
// beyond the standard library: the stub links nothing else.
//
//   offset  width  content
//        0      3  "MPU"
//        3      1  option bits (OptionBit)
//        4      1  length of the caption
//        5      1  length of the default folder
//        6      1  length of the command line
//        7  0-249  the three texts back to back, no separators; the rest is 0

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qvzip::sfx {

struct SfxSettingsBlock {
    static constexpr std::size_t Size = 256;
    static constexpr std::array<std::uint8_t, 3> Signature{0x4D, 0x50, 0x55};
    static constexpr std::size_t OptionsAt = 3;
    static constexpr std::size_t CaptionLengthAt = 4;
    static constexpr std::size_t DefaultDirLengthAt = 5;
    static constexpr std::size_t CommandLineLengthAt = 6;
    static constexpr std::size_t TextsAt = 7;
    // Room for the three texts together.
    static constexpr std::size_t TextRoom = Size - TextsAt;

    using Bytes = std::array<std::uint8_t, Size>;

    // What each bit asks of the stub.
    enum OptionBit : std::uint8_t {
        AskCmdLine = 0x01,        // ask before the command line runs
        AskFiles = 0x02,          // let the user pick the entries to extract
        HideOverwriteBox = 0x04,  // the user may not change the overwrite mode
        OverwriteAlways = 0x08,
        OverwriteNever = 0x10,    // neither bit: confirm each existing file
        NoCheckSize = 0x20,       // skip the size check of the file
        AutoRun = 0x40,           // run the command line after a clean extraction
    };

    std::uint8_t optionBits = 0;
    std::string caption;
    std::string defaultDir;
    std::string commandLine;

    std::size_t textLength() const { return caption.size() + defaultDir.size() + commandLine.size(); }

    // The block, zero-filled behind the texts; empty when the texts need more than
    // TextRoom bytes.
    std::optional<Bytes> write() const
    {
        if (textLength() > TextRoom)
            return std::nullopt;
        Bytes block{};
        std::copy(Signature.begin(), Signature.end(), block.begin());
        block[OptionsAt] = optionBits;
        block[CaptionLengthAt] = std::uint8_t(caption.size());
        block[DefaultDirLengthAt] = std::uint8_t(defaultDir.size());
        block[CommandLineLengthAt] = std::uint8_t(commandLine.size());
        auto at = block.begin() + TextsAt;
        for (const std::string *text : {&caption, &defaultDir, &commandLine})
            at = std::copy(text->begin(), text->end(), at);
        return block;
    }

    // Empty when the bytes are not a settings block: too short, a wrong signature,
    // or lengths that run past the block's end.
    static std::optional<SfxSettingsBlock> read(std::span<const std::uint8_t> block)
    {
        if (block.size() < Size || !std::equal(Signature.begin(), Signature.end(), block.begin()))
            return std::nullopt;
        const std::size_t captionLength = block[CaptionLengthAt];
        const std::size_t dirLength = block[DefaultDirLengthAt];
        const std::size_t commandLength = block[CommandLineLengthAt];
        if (captionLength + dirLength + commandLength > TextRoom)
            return std::nullopt;
        const auto text = [&](std::size_t from, std::size_t length) {
            return std::string(reinterpret_cast<const char *>(block.data()) + from, length);
        };
        SfxSettingsBlock settings;
        settings.optionBits = block[OptionsAt];
        settings.caption = text(TextsAt, captionLength);
        settings.defaultDir = text(TextsAt + captionLength, dirLength);
        settings.commandLine = text(TextsAt + captionLength + dirLength, commandLength);
        return settings;
    }
};

} // namespace qvzip::sfx
