#pragma once

// What the reply readers' fuzz targets share: a check that holds in release builds,
// and the feeding of a peer's bytes in pieces cut where the input says, so that every
// way a stream can arrive in reads is tried.

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace qvzip::net::fuzz {

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The input's first byte seeds the cut points; the rest is what the peer sent.
struct FuzzInput {
    uint32_t state = 0;
    const char *bytes = nullptr;
    qsizetype length = 0;

    // False for an empty input.
    bool take(const uint8_t *data, size_t size)
    {
        if (size < 1)
            return false;
        state = data[0] * 2654435761u + 1;
        bytes = reinterpret_cast<const char *>(data + 1);
        length = qsizetype(size - 1);
        return true;
    }
    QByteArrayView all() const { return QByteArrayView(bytes, length); }

    // Hands `feed` the bytes in pieces of 1 to 300 bytes, in order, until it returns
    // false or the bytes end.
    template <typename Feed>
    void inPieces(Feed feed)
    {
        for (qsizetype at = 0; at < length;) {
            state = state * 1103515245u + 12345u;
            const qsizetype cut = std::min<qsizetype>(length - at, (state >> 16) % 300 + 1);
            const bool more = feed(QByteArrayView(bytes + at, cut));
            at += cut;
            if (!more)
                return;
        }
    }
};

}  // namespace qvzip::net::fuzz
