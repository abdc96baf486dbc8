/*
 * Decodes the fixed-size settings block into option bits and three texts, and reduces the two
 * overwrite bits to one mode.
 */
#include "SfxSettings.h"

#include <algorithm>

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
    // The size is tested first, so the signature is not compared beyond the end of a short block.
    if (block.size() < BlockSize || !std::equal(Signature.begin(), Signature.end(), block.begin()))
        return std::nullopt;
    const std::size_t captionLength = block[4];
    const std::size_t dirLength = block[5];
    const std::size_t commandLength = block[6];
    constexpr std::size_t textStart = 7;
    // The texts share the 249 bytes after the header: lengths 100, 100 and 49 just fit, one more
    // is refused.
    if (textStart + captionLength + dirLength + commandLength > BlockSize)
        return std::nullopt;

    auto text = [&](std::size_t from, std::size_t length) {
        return std::string(reinterpret_cast<const char *>(block.data()) + from, length);
    };
    SfxSettings settings;
    settings.optionBits = block[3];
    // Lengths 5, 3 and 4 put the texts at offsets 7, 12 and 15.
    settings.caption = text(textStart, captionLength);
    settings.defaultDir = text(textStart + captionLength, dirLength);
    settings.commandLine = text(textStart + captionLength + dirLength, commandLength);
    return settings;
}

} // namespace qvzip::sfx
