#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qvzip::sfx {

// How existing files are treated; the numbers are the overwrite modes the
// archive component offers.
enum class OverwriteMode { Confirm = 0, Always = 1, Never = 2 };

// The 256-byte block that the archive component writes between the stub and the
// archive: "MPU", option bits, three lengths and the three texts back to back.
struct SfxSettings {
    static constexpr std::size_t BlockSize = 256;
    static constexpr std::array<std::uint8_t, 3> Signature{0x4D, 0x50, 0x55};

    // What each bit makes the stub do:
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

    bool has(OptionBit bit) const { return (optionBits & bit) != 0; }
    bool askCommandLine() const { return has(AskCmdLine); }
    bool askFiles() const { return has(AskFiles); }
    bool hideOverwriteBox() const { return has(HideOverwriteBox); }
    bool checkSize() const { return !has(NoCheckSize); }
    bool autoRun() const { return has(AutoRun); }
    // Both overwrite bits set cannot come from the component; "never" wins
    // because it is the choice that loses nothing.
    OverwriteMode overwriteMode() const;

    // Empty when the bytes are not a settings block: wrong signature, or lengths
    // that run past the block's end.
    static std::optional<SfxSettings> parse(std::span<const std::uint8_t> block);
};

} // namespace qvzip::sfx
