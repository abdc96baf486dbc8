#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

namespace qvzip {

// Sequential reads with seldom seeks over a random-access device, through one block
// buffer: reading a central directory costs one system call per block, not one per
// header. Seeks within or ahead of the buffer are free until the next read.
class BufferedFileReader {
public:
    explicit BufferedFileReader(QIODevice &device, int blockSize = 64 * 1024);
    BufferedFileReader(const BufferedFileReader &) = delete;
    BufferedFileReader &operator=(const BufferedFileReader &) = delete;

    bool seek(qint64 position);           // false for a negative position
    qint64 pos() const { return m_pos; }
    bool skip(qint64 count) { return count >= 0 && seek(m_pos + count); }
    // Reads up to `count` bytes; returns how many arrived (fewer at the end of the
    // device), or -1 on a device error.
    qint64 read(char *dst, qint64 count);
    QByteArray read(qint64 count);        // shorter at the end of the device

private:
    bool fill();

    QIODevice &m_device;
    QByteArray m_buffer;
    qint64 m_bufferStart = 0;  // device position of m_buffer[0]
    qint64 m_bufferLength = 0;
    qint64 m_pos = 0;
};

}  // namespace qvzip
