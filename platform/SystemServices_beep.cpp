#include "SystemServices.h"

#include <QApplication>

// Apart from the other system services: the beep needs the widgets' application.

namespace qvzip {

void Beep()
{
    QApplication::beep();
}

}  // namespace qvzip
