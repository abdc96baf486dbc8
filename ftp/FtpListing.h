#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

namespace qvzip {

// The folders named in a LIST reply in the usual Unix layout ("drwxr-xr-x 2 owner
// group 4096 Jan 1 12:00 my docs"): lines whose type character is 'd', each named by
// everything after the time or year field, spaces included. Other lines (files, links,
// "total", other layouts) give nothing; "." and ".." are left out.
//
// The reply comes from the server and is not trusted: a line's second field must be a
// link count (digits) and its eighth a time ("12:00") or a year ("2019"), or the line
// is taken to be in another layout; lines longer than MaxListingLine bytes are skipped
// unread, so the work per line is bounded; a name holding a control character (C0 or
// DEL) is dropped, since it could not be sent back in a CWD command. Names are UTF-8,
// invalid sequences replaced. Only the line end (LF, CR LF or CR) is cut off a line.
QStringList ListingFolders(const QList<QByteArray> &lines);

// The lines of a listing file, each without its LF (the CR of a CR LF stays on the
// line for ListingFolders to remove). A last line without LF counts. A line longer than
// MaxListingLine is read past and left out, so a hostile file costs no more memory per
// line than a short one.
QList<QByteArray> ReadListingLines(QIODevice &device);

// No folder name comes close: a longer line is not a listing line worth reading.
constexpr qsizetype MaxListingLine = 4096;

}  // namespace qvzip
