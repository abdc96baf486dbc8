#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace qvzip {

// Whether `path` goes out in binary mode. ASCII mode rewrites line ends on the way, so
// a file goes in it only when it is plainly text: its extension (from the last dot of
// the file name, dot included) is not one of `extensions`, letter case aside, and its
// first TextSniffLength bytes look like text (LooksLikeText). A file that cannot be
// read goes binary. An empty list is first filled from "binext.txt" in `folder` (one
// extension with its dot a line), and when that gives nothing, with the built-in list
// (.GIF .JPG .JPEG .EXE .ZIP .BMP .MOV .MPG .MP2 .MP3 .CAB .MPEG .AVI).
bool IsBinaryFile(const QString &path, QStringList &extensions, const QString &folder);

// How much of a file's start decides whether it is text.
constexpr qsizetype TextSniffLength = 64 * 1024;

// Text is free of NUL bytes and is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF). When `cutShort`, the bytes are the start of a longer
// file, and a sequence cut off by their end is taken to go on in the rest.
bool LooksLikeText(QByteArrayView bytes, bool cutShort);

}  // namespace qvzip
