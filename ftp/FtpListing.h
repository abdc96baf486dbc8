#pragma once

#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <optional>

namespace qvzip {

// The two layouts a folder listing comes in.
enum class ListingFormat {
    // LIST in the usual Unix layout ("drwxr-xr-x 2 owner group 4096 Jan 1 12:00 my
    // docs"): lines whose type character is 'd', each named by everything after the
    // time or year field, spaces included. The second field must be a link count
    // (digits) and the eighth a time ("12:00") or a year ("2019"), or the line is taken
    // to be in another layout.
    List,
    // MLSD ("type=dir;modify=20240101120000; my docs"): facts, each "name=value;",
    // then one space and the name. Entries of type "dir" are folders; "cdir" (the
    // folder itself), "pdir" (its parent) and everything else give nothing.
    Mlsd,
};

// The folders a listing names, in its order, as far as the browser keeps them.
struct FolderListing {
    QStringList names;
    bool cut = false;  // more folders followed than were kept
};

// Longer lines are not listing lines worth reading: they are read past unkept, so the
// work and memory per line stay bounded.
constexpr qsizetype MaxListingLine = 4096;
// No file system in use names a folder longer; such a name is left out.
constexpr qsizetype MaxFolderName = 1024;
// The browser shows at most this many folders; a listing with more is cut.
constexpr qsizetype MaxListingFolders = 20000;

// The folder named by one listing line (its LF, CR LF or CR end is cut off first), or
// nothing. The line comes from the server and is not trusted: a name the session could
// not send back as a relative CWD argument is dropped: one holding a control character
// (C0 or DEL) or a "/", ".", "..", or a name longer than MaxFolderName bytes. Names are
// UTF-8, invalid sequences replaced.
std::optional<QString> ListingFolderName(QByteArrayView line, ListingFormat format);

// Reads a listing from `device` line by line (LF ends a line; a last line without one
// counts), holding one line at a time, and keeps the folder names of the first
// `maxFolders` folders.
FolderListing ReadListingFolders(QIODevice &device, ListingFormat format, qsizetype maxFolders = MaxListingFolders);

}  // namespace qvzip
