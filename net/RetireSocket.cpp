/*
 * Ends a socket by a graceful disconnect with a deadline, or by an immediate abort; both finish in
 * deleteLater.
 */
#include "RetireSocket.h"

#include <QTimer>

namespace qvzip::net {

void RetireSocket(QAbstractSocket *socket, QObject *client, bool polite, QByteArrayView farewell)
{
    if (!socket)
        return;
    // Must come first: abort() can emit disconnected, which would re-enter the client.
    QObject::disconnect(socket, nullptr, client, nullptr);
    if (polite && socket->state() == QAbstractSocket::ConnectedState) {
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // With the socket as context, the timer lapses if the socket is deleted earlier.
        QTimer::singleShot(kPoliteCloseMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        if (!farewell.isEmpty())
            socket->write(farewell.data(), farewell.size());
        socket->disconnectFromHost();
        return;
    }
    socket->abort();
    socket->deleteLater();
}

}  // namespace qvzip::net
