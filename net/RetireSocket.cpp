#include "RetireSocket.h"

#include <QCoreApplication>
#include <QTimer>

namespace qvzip::net {

void RetireSocket(QAbstractSocket *socket, QObject *client, bool polite, QByteArrayView farewell)
{
    if (!socket)
        return;
    QObject::disconnect(socket, nullptr, client, nullptr);
    if (!polite || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // One still closing when the program ends goes with the application object.
    socket->setParent(QCoreApplication::instance());
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kPoliteCloseMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    if (farewell.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    // After a farewell our side stays open until the peer closes its own: a socket
    // closed with answers still coming is reset by the system, and a server that meets
    // the reset drops the farewell's later commands unread. What it answers is read and
    // thrown away.
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [socket] {
        if (socket->state() != QAbstractSocket::ConnectedState)
            socket->deleteLater();
    });
    socket->readAll();
    socket->write(farewell.data(), farewell.size());
}

}  // namespace qvzip::net
