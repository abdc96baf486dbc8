#include "FtpListing.h"

namespace qvzip {

// Placeholder until the listing reader is built.
QStringList ListingFolders(const QList<QByteArray> &) { return {}; }

}  // namespace qvzip
