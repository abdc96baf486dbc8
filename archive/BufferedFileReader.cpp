/*
 * Serves bytes from a device out of one block held in memory. seek only moves the logical
 * position; read copies from the block and calls fill whenever that position lies outside it. The
 * QByteArray form runs on the same loop in steps of 4096 bytes.
 */
#include "BufferedFileReader.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace qvzip {

BufferedFileReader::BufferedFileReader(QIODevice &device, int blockSize) : m_device(device)
{
    m_buffer.resize(std::max(blockSize, 512));
}

bool BufferedFileReader::seek(qint64 position)
{
    if (position < 0)
        return false;
    m_pos = position;
    return true;
}

bool BufferedFileReader::fill()
{
    // The old block is given up before the device is touched, so a failure leaves an empty buffer,
    // not old bytes under a new start.
    m_bufferStart = m_pos;
    m_bufferLength = 0;
    if (!m_device.seek(m_pos))
        return false;
    const qint64 got = m_device.read(m_buffer.data(), m_buffer.size());
    if (got < 0)
        return false;
    m_bufferLength = got;
    return true;
}

qint64 BufferedFileReader::read(char *dst, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        if (m_pos < m_bufferStart || m_pos >= m_bufferStart + m_bufferLength) {
            if (!fill())
                return done > 0 ? done : -1;
            if (m_bufferLength == 0)
                break;  // end of the device
        }
        const qint64 offset = m_pos - m_bufferStart;
        // With a block covering 0 to 65535, 10 bytes from position 65530 are copied as 6, then 4
        // after a refill.
        const qint64 chunk = std::min(count - done, m_bufferLength - offset);
        std::memcpy(dst + done, m_buffer.constData() + offset, size_t(chunk));
        done += chunk;
        m_pos += chunk;
    }
    return done;
}

QByteArray BufferedFileReader::read(qint64 count)
{
    QByteArray out;
    if (count <= 0)
        return out;
    // Grow with what actually arrives, so a length read from a damaged file cannot
    // make us allocate more than the file holds.
    char block[4096];
    while (out.size() < count) {
        const qint64 want = std::min<qint64>(count - out.size(), qint64(sizeof block));
        const qint64 got = read(block, want);
        if (got <= 0)
            break;
        out.append(block, got);
        if (got < want)
            break;
    }
    return out;
}

}  // namespace qvzip
