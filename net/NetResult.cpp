#include "NetResult.h"

namespace qvzip::net {

int SocketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return code(NetError::ConnectionRefused);
    case QAbstractSocket::RemoteHostClosedError: return code(NetError::Interrupted);
    case QAbstractSocket::HostNotFoundError: return code(NetError::HostNotFound);
    case QAbstractSocket::SocketTimeoutError: return code(NetError::TimedOut);
    case QAbstractSocket::NetworkError: return code(NetError::HostUnreachable);
    case QAbstractSocket::SocketAccessError: return code(NetError::ErrnoBase) + 13;       // EACCES
    case QAbstractSocket::SocketResourceError: return code(NetError::ErrnoBase) + 24;     // EMFILE
    case QAbstractSocket::AddressInUseError: return code(NetError::ErrnoBase) + 98;       // EADDRINUSE
    case QAbstractSocket::SocketAddressNotAvailableError: return code(NetError::ErrnoBase) + 99;
    case QAbstractSocket::UnsupportedSocketOperationError: return code(NetError::ErrnoBase) + 95;
    case QAbstractSocket::DatagramTooLargeError: return code(NetError::ErrnoBase) + 90;   // EMSGSIZE
    default: return code(NetError::ConnectionReset);
    }
}

}  // namespace qvzip::net
