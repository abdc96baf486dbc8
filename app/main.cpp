#include "Boxes.h"
#include "ZipMainForm.h"

#include <QApplication>
#include <QIcon>

// The wizards join the program when their folders are part of the build; without them
// the menu still works and says so when a missing wizard is asked for.
#if __has_include("qvfkzipctl.h")
#include "qvfkzipctl.h"
#define QVZIP_HAS_ZIPPING_WIZARD 1
#endif
#if __has_include("qvfkunzipctl.h")
#include "qvfkunzipctl.h"
#define QVZIP_HAS_UNZIPPING_WIZARD 1
#endif

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvane Software"));
    QApplication::setApplicationName(QStringLiteral("qvzip"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvane Free Fardelkit"));
    QApplication::setDesktopFileName(QStringLiteral("qvzip"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/qvzip.svg")));

    qvzip::TfrmZipMain window;
#ifdef QVZIP_HAS_ZIPPING_WIZARD
    window.setZippingWizardFactory([](QWidget *owner) -> qvzip::TBox * {
        return qvzip::TBox::create<qvzip::TQVFKzip>(owner);
    });
#endif
#ifdef QVZIP_HAS_UNZIPPING_WIZARD
    window.setUnzippingWizardFactory([](QWidget *owner) -> qvzip::TBox * {
        return qvzip::TBox::create<qvzip::TQVFKunzip>(owner);
    });
#endif

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    window.Start(arguments);
    window.show();
    return app.exec();
}
