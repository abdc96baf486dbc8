#pragma once

#include <QString>

namespace qvzip::net {

// What a completion code of the network clients (NetResult.h) means, in plain words
// and led by the number: "10061: nothing answers on port 21 of ftp.example.net". Empty
// for success and for a server's reply code, which the server's own reply explains
// better. `host` and `port` are the place the connection went to, when known.
QString PlainNetError(int code, const QString &host = {}, quint16 port = 0);

}  // namespace qvzip::net
