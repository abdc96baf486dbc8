#include "RetireSocket.h"

#include <QCoreApplication>
#include <QTimer>

#include <sys/socket.h>

namespace qvzip::net {

void RetireSocket(QAbstractSocket *socket, QObject *client, bool polite, QByteArrayView farewell)
{
    if (!socket)
        return;
    QObject::disconnect(socket, nullptr, client, nullptr);
    // One still closing when the program ends goes with the application object.
    socket->setParent(QCoreApplication::instance());
    if (!polite || socket->state() != QAbstractSocket::ConnectedState) {
        // The peer learns of the end now; the socket itself is closed from the event
        // loop, not here: a TLS socket broken off inside one of its own signals (a
        // progress report that cancels, a listing past its bound) goes on with its TLS
        // work after the signal, and abort() frees that state.
        if (const qintptr descriptor = socket->socketDescriptor(); descriptor != -1)
            ::shutdown(int(descriptor), SHUT_RDWR);
        QMetaObject::invokeMethod(
            socket,
            [socket] {
                socket->abort();
                socket->deleteLater();
            },
            Qt::QueuedConnection);
        return;
    }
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
