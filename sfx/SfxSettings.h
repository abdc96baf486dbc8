#pragma once

#include "SfxSettingsBlock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qvzip::sfx {

// How existing files are treated; the numbers are the overwrite modes the
// archive component offers.
enum class OverwriteMode { Confirm = 0, Always = 1, Never = 2 };

// The settings block as the stub reads it (the layout: SfxSettingsBlock.h), with
// what its option bits mean here.
struct SfxSettings : SfxSettingsBlock {
    static constexpr std::size_t BlockSize = SfxSettingsBlock::Size;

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
