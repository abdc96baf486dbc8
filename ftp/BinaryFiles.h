#pragma once

#include <QString>
#include <QStringList>

namespace qvzip {

// Whether `path` goes out in binary mode: its extension (from the last dot of the file
// name, dot included) is one of `extensions`, letter case aside. An empty list is
// first filled from "binext.txt" in `folder` (one extension with its dot a line), and
// when that gives nothing, with the built-in list (.GIF .JPG .JPEG .EXE .ZIP .BMP .MOV
// .MPG .MP2 .MP3 .CAB .MPEG .AVI).
bool IsBinaryFile(const QString &path, QStringList &extensions, const QString &folder);

}  // namespace qvzip
