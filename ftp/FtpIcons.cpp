/*
 * Maps each picture to a standard icon of the application's current style, except that the two
 * file kinds try the icon theme first and use the style's icon as fallback.
 */
#include "FtpIcons.h"

#include <QApplication>
#include <QStyle>

namespace qvzip {

QIcon FtpIcon(FtpImage image)
{
    QStyle *style = QApplication::style();
    switch (image) {
    case FtpImage::Profile:
        return style->standardIcon(QStyle::SP_DriveNetIcon);
    case FtpImage::BinaryFile:
        return QIcon::fromTheme(QStringLiteral("application-octet-stream"), style->standardIcon(QStyle::SP_FileIcon));
    case FtpImage::TextFile:
        return QIcon::fromTheme(QStringLiteral("text-x-generic"),
                                style->standardIcon(QStyle::SP_FileDialogDetailedView));
    case FtpImage::ClosedFolder:
        return style->standardIcon(QStyle::SP_DirClosedIcon);
    case FtpImage::OpenFolder:
        return style->standardIcon(QStyle::SP_DirOpenIcon);
    }
    // Reached only with a value outside the enumeration; the icon is then null.
    return {};
}

}  // namespace qvzip
