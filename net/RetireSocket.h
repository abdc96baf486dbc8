#pragma once

#include <QAbstractSocket>
#include <QByteArrayView>
#include <QObject>

namespace qvzip::net {

// Lets go of a client's socket. The client may be inside one of the socket's signals,
// so the socket is never deleted on the spot: it is cut from the client, then closed
// at once, or politely (`farewell` sent, and the peer given up to kPoliteCloseMs to
// close its side), and deleted once closed.
void RetireSocket(QAbstractSocket *socket, QObject *client, bool polite, QByteArrayView farewell = {});

constexpr int kPoliteCloseMs = 5000;

}  // namespace qvzip::net
