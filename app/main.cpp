#include "SystemServices.h"
#include "Boxes.h"
#include "ZipMainForm.h"
#include "qvfkunzipctl.h"
#include "qvfkzipctl.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    qvzip::TuneProcessHeap();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvane Software"));
    // The application title, for the captions of the program's plain message boxes,
    // which ask for applicationDisplayName(). It is given as the application's name,
    // which that falls back to, and not as the display name: on Linux Qt appends a set
    // display name to every window title, and the titles are to read as given.
    QApplication::setApplicationName(QStringLiteral("Quorvane Free Fardelkit"));
    QApplication::setDesktopFileName(QStringLiteral("example.quorvane.qvzip"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/qvzip.svg")));

    qvzip::TfrmZipMain window;
    window.setZippingWizardFactory([](QWidget *owner) -> qvzip::TBox * {
        return qvzip::TBox::create<qvzip::TQVFKzip>(owner);
    });
    window.setUnzippingWizardFactory([](QWidget *owner) -> qvzip::TBox * {
        return qvzip::TBox::create<qvzip::TQVFKunzip>(owner);
    });

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    window.setRemembersSize(true);
    window.Start(arguments);
    window.show();
    return app.exec();
}
