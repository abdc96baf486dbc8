#pragma once

// The Unicode text of a stored name or comment, one rule for every reader, so
// that the name a listing shows is the name extraction writes. Results are
// UTF-8, the platform's file-name encoding.
//
// A name carries its encoding in the header: UTF-8 under flag bit 11, else
// CP437 where the host system's tools wrote the OEM code page, else the bytes
// as they are (kept when they are UTF-8, read as CP437, the format's own code
// page, when not). The Info-ZIP Unicode Path extra field overrides all of it
// when its CRC-32 matches the name bytes it was written for: tools that store a
// CP437 name put the real one there.
//
// No control character (C0, DEL or C1) comes out of a name: on disk it would be
// a file no one can type or see. Unflagged bytes holding one are read as CP437,
// whose pictures stand for the control bytes; a control character that a UTF-8
// name really spells becomes U+FFFD. NUL alone stays, so that extraction
// refuses the name rather than write the one it would be cut to. Comments keep
// their control characters (line breaks).
//
// Needs zlib for the CRC; the self-extractor stub does not include this header.

#include "ExtraField.h"
#include "Cp437Table.h"
#include "LittleEndian.h"
#include "ZipFormat.h"

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvzip::zipformat {

struct EntryName {
    // How names without the UTF-8 flag are read: by their host (the default),
    // always as CP437, or as CP437 only for the hosts that never wrote anything else.
    enum class CodePage { Auto, Oem, None };

    static bool isOem(uint8_t host, uint8_t madeByVersion, CodePage codePage)
    {
        constexpr uint8_t Fat = 0, Hpfs = 6, Ntfs = 11;
        return (codePage == CodePage::Auto && host == Fat) || host == Hpfs || (host == Ntfs && madeByVersion == 50)
            || codePage == CodePage::Oem;
    }

    // The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
    static size_t utf8SequenceAt(std::string_view s, size_t at)
    {
        const auto b = [&](size_t i) { return uint8_t(s[i]); };
        const uint8_t lead = b(at);
        if (lead < 0x80)
            return 1;
        size_t length = 0;
        uint32_t c = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, c = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, c = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, c = lead & 0x07;
        else
            return 0;
        if (at + length > s.size())
            return 0;
        for (size_t i = 1; i < length; ++i) {
            if ((b(at + i) & 0xC0) != 0x80)
                return 0;
            c = (c << 6) | (b(at + i) & 0x3F);
        }
        const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        return overlong || surrogate || c > 0x10FFFF ? 0 : length;
    }

    static bool isUtf8(std::string_view s)
    {
        for (size_t at = 0; at < s.size();) {
            const size_t n = utf8SequenceAt(s, at);
            if (n == 0)
                return false;
            at += n;
        }
        return true;
    }

    // Text flagged as UTF-8; a byte that starts no well-formed sequence becomes U+FFFD.
    static std::string repairedUtf8(std::string_view s)
    {
        std::string out;
        out.reserve(s.size());
        for (size_t at = 0; at < s.size();) {
            const size_t n = utf8SequenceAt(s, at);
            if (n == 0) {
                Cp437Table::appendUtf8(out, 0xFFFD);
                ++at;
            } else {
                out.append(s.substr(at, n));
                at += n;
            }
        }
        return out;
    }

    static std::string latin1ToUtf8(std::string_view s)
    {
        std::string out;
        out.reserve(s.size());
        for (const char c : s)
            Cp437Table::appendUtf8(out, uint8_t(c));
        return out;
    }

    // A stored name or comment without regard to extra fields.
    static std::string textToUtf8(std::string_view bytes, uint8_t host, uint8_t madeByVersion, uint16_t flags,
                                  CodePage codePage = CodePage::Auto)
    {
        if (flags & FlagUtf8)
            return repairedUtf8(bytes);
        if (isOem(host, madeByVersion, codePage))
            return Cp437Table::toUtf8(bytes);
        return isUtf8(bytes) ? std::string(bytes) : latin1ToUtf8(bytes);
    }

    // The name in a Unicode Path field (version 1, CRC-32 of `stored`, UTF-8
    // name) of `extra`, when there is one that belongs to `stored`.
    static std::optional<std::string> unicodePath(std::string_view stored, const uint8_t *extra, size_t length)
    {
        const std::optional<ExtraBlock> block = findExtraBlock(extra, length, ExtraUnicodePath);
        if (!block || block->dataSize < 5 || extra[block->dataStart] != 1)
            return std::nullopt;
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(stored.data()),
                                static_cast<uInt>(stored.size()));
        if (le::get32(extra + block->dataStart + 1) != uint32_t(crc))
            return std::nullopt;
        const std::string_view name(reinterpret_cast<const char *>(extra + block->dataStart + 5),
                                    block->dataSize - 5);
        if (name.empty() || !isUtf8(name))
            return std::nullopt;
        return std::string(name);
    }

    // Whether well-formed UTF-8 spells a control character other than NUL.
    static bool hasControl(std::string_view utf8)
    {
        for (size_t at = 0; at < utf8.size(); ++at) {
            const uint8_t b = uint8_t(utf8[at]);
            if ((b > 0 && b < 0x20) || b == 0x7F || (b == 0xC2 && at + 1 < utf8.size() && uint8_t(utf8[at + 1]) <= 0x9F))
                return true;
        }
        return false;
    }

    // Well-formed UTF-8 with each control character but NUL replaced by U+FFFD.
    static std::string withoutControls(std::string utf8)
    {
        if (!hasControl(utf8))
            return utf8;
        std::string out;
        out.reserve(utf8.size() + 8);
        for (size_t at = 0; at < utf8.size(); ++at) {
            const uint8_t b = uint8_t(utf8[at]);
            if ((b > 0 && b < 0x20) || b == 0x7F) {
                Cp437Table::appendUtf8(out, 0xFFFD);
            } else if (b == 0xC2 && at + 1 < utf8.size() && uint8_t(utf8[at + 1]) <= 0x9F) {
                Cp437Table::appendUtf8(out, 0xFFFD);
                ++at;
            } else {
                out += char(b);
            }
        }
        return out;
    }

    static std::string cp437PicturesToUtf8(std::string_view bytes)
    {
        std::string out;
        out.reserve(bytes.size() + bytes.size() / 2);
        for (const char c : bytes)
            Cp437Table::appendUtf8(out, Cp437Table::toPicture(uint8_t(c)));
        return out;
    }

    static std::string nameToUtf8(std::string_view stored, uint8_t host, uint8_t madeByVersion, uint16_t flags,
                                  const uint8_t *extra, size_t extraLength, CodePage codePage = CodePage::Auto)
    {
        if (std::optional<std::string> name = unicodePath(stored, extra, extraLength))
            return withoutControls(std::move(*name));
        if (flags & FlagUtf8)
            return withoutControls(repairedUtf8(stored));
        if (!isOem(host, madeByVersion, codePage) && isUtf8(stored) && !hasControl(stored))
            return std::string(stored);
        return cp437PicturesToUtf8(stored);
    }
};

} // namespace qvzip::zipformat
