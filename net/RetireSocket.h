#pragma once

#include <QAbstractSocket>
#include <QByteArrayView>
#include <QObject>

namespace qvzip::net {

// Lets go of a client's socket. The client may be inside one of the socket's signals,
// so the socket is never deleted on the spot: it is cut from the client, then closed
// at once (from the event loop), or politely: closed from our side, or after `farewell` kept open until the
// peer closes (its answers read and dropped); either way the peer is given up to
// kPoliteCloseMs. Deleted once closed.
void RetireSocket(QAbstractSocket *socket, QObject *client, bool polite, QByteArrayView farewell = {});

constexpr int kPoliteCloseMs = 5000;

}  // namespace qvzip::net
