#include "NetResult.h"

#include <cerrno>

namespace qvzip::net {

int SocketErrorCode(QAbstractSocket::SocketError error)
{
    // Qt reports a reset met while reading as the peer having closed the connection;
    // only errno, still set by the failed read when the signal is emitted, tells them
    // apart. Callers take the code first thing in their error handler.
    const int lastErrno = errno;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return code(NetError::ConnectionRefused);
    case QAbstractSocket::RemoteHostClosedError:
        return lastErrno == ECONNRESET ? code(NetError::ConnectionReset) : code(NetError::Interrupted);
    case QAbstractSocket::HostNotFoundError: return code(NetError::HostNotFound);
    case QAbstractSocket::SocketTimeoutError: return code(NetError::TimedOut);
    case QAbstractSocket::NetworkError:
        switch (lastErrno) {
        case ECONNRESET: return code(NetError::ConnectionReset);
        case ETIMEDOUT: return code(NetError::TimedOut);
        case ECONNREFUSED: return code(NetError::ConnectionRefused);
        default: return code(NetError::HostUnreachable);
        }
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
