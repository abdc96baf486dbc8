#include "SfxSettings.h"

#include <utility>

namespace qvzip::sfx {

OverwriteMode SfxSettings::overwriteMode() const
{
    if (has(OverwriteNever))
        return OverwriteMode::Never;
    if (has(OverwriteAlways))
        return OverwriteMode::Always;
    return OverwriteMode::Confirm;
}

std::optional<SfxSettings> SfxSettings::parse(std::span<const std::uint8_t> block)
{
    std::optional<SfxSettingsBlock> read = SfxSettingsBlock::read(block);
    if (!read)
        return std::nullopt;
    SfxSettings settings;
    static_cast<SfxSettingsBlock &>(settings) = std::move(*read);
    return settings;
}

} // namespace qvzip::sfx
