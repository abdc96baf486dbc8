#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qvzip {

// The folders named in a LIST reply in the usual Unix layout ("drwxr-xr-x 2 owner
// group 4096 Jan 1 12:00 my docs"): lines whose type character is 'd', each named by
// everything after the time or year field, spaces included. Other lines (files, links,
// "total", other layouts) give nothing; "." and ".." are left out.
QStringList ListingFolders(const QList<QByteArray> &lines);

}  // namespace qvzip
