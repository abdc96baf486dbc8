#pragma once

#include <QIcon>

namespace qvzip {

// The pictures the upload dialog's lists and the host folder browser share.
enum class FtpImage { Profile, BinaryFile, TextFile, ClosedFolder, OpenFolder };

QIcon FtpIcon(FtpImage image);

}  // namespace qvzip
