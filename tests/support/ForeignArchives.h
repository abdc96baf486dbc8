#pragma once

// The smallest archives that show how other tools' output differs from ours,
// shared by the engine's and the archive component's tests so that both
// readers are held to the same file: two end records, a count the directory
// does not hold, names in CP437 and in the Unicode Path extra field, links
// that climb and come back, a name holding a NUL byte.

#include "TestZipWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvzip::testzip::foreign {

inline Entry stored(const std::string &name, const std::string &content)
{
    Entry e;
    e.name = name;
    e.content = content;
    return e;
}

inline void put16(std::string &bytes, size_t at, uint16_t v)
{
    bytes[at] = char(v & 0xff);
    bytes[at + 1] = char(v >> 8);
}

inline void put32(std::string &bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(v >> (8 * i));
}

// An archive of "first.txt", then a second whole archive of "second.txt" whose
// end record's comment length runs past the end of the file. The first end
// record is the last one that fits; both readers must take it.
inline std::string twoEndRecords()
{
    std::string first = build({ stored("first.txt", "from the first directory\n") });
    std::string second = build({ stored("second.txt", "from the second directory\n") });
    put16(second, second.size() - 2, 100);
    return first + second;
}

// Two entries, but the end record's directory size covers only the second
// central header (found from the end, so the directory seems to start there).
inline std::string countNotDelivered()
{
    Layout layout;
    Archive archive;
    archive.entries = { stored("a.txt", "alpha\n"), stored("b.txt", "beta\n") };
    std::string bytes = build(archive, &layout);
    put32(bytes, layout.endRecord + 12, uint32_t(layout.endRecord - layout.centralHeaders[1]));
    return bytes;
}

// A Unicode Path extra field: version 1, CRC-32 of the stored name, the UTF-8 name.
inline std::string unicodePathField(const std::string &storedName, const std::string &utf8, uint32_t crcOffset = 0)
{
    std::string data;
    data += char(1);
    data.append(4, '\0');
    put32(data, 1, crc(storedName) + crcOffset);
    data += utf8;
    std::string field(4, '\0');
    put16(field, 0, 0x7075);
    put16(field, 2, uint16_t(data.size()));
    return field + data;
}

inline const std::string OelName = "\xc3\x96lf\xc3\xa4sser.txt";        // "Ölfässer.txt"
inline const std::string ChineseName = "\xe4\xb8\xad\xe6\x96\x87.txt";  // "中文.txt"

// Names as Windows tools write them: "Ölfässer.txt" in CP437 without the UTF-8
// flag; a Chinese name in a Unicode Path field beside a CP437 stand-in; the
// same field with a CRC of other bytes, which must be ignored.
inline std::vector<Entry> foreignNames()
{
    Entry oel = stored("\x99lf\x84sser.txt", "oil\n");
    oel.unixMode = 0;
    oel.versionMadeBy = uint16_t((0 << 8) | 20);
    Entry chinese = stored("__.txt", "chinese\n");
    chinese.unixMode = 0;
    chinese.versionMadeBy = uint16_t((0 << 8) | 20);
    chinese.centralExtra = unicodePathField("__.txt", ChineseName);
    Entry stale = stored("stale.txt", "stale\n");
    stale.centralExtra = unicodePathField("stale.txt", "other.txt", 1);
    return { oel, chinese, stale };
}

// Links that climb with ".." and come back inside: from the top, and from
// "same-folder" up and down again.
inline std::vector<Entry> climbingLinks()
{
    Entry top = stored("top", "a/../g");
    top.unixMode = 0120777;
    Entry deep = stored("same-folder/deep", "../same-folder/./a/b/c/../../../g");
    deep.unixMode = 0120777;
    return { stored("g", "top g\n"), stored("same-folder/g", "deep g\n"), stored("same-folder/a/b/c/keep", ""), top,
             deep };
}

inline std::string nulName() { return build({ stored(std::string("PK\0evil.txt", 11), "x"), stored("ok.txt", "ok\n") }); }

} // namespace qvzip::testzip::foreign
