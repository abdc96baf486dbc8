/*
 * Supplies the slow paths of the bit reader: fetching chunks, topping up the window near a chunk's
 * end and detecting the end of the input.
 */
#include "Bzip2BitReader.h"

namespace qvzip::engine {

bool Bzip2BitReader::nextChunk()
{
    // Skips empty chunks; once the Input has ended it is not asked again.
    while (!m_inputEnded) {
        const uint8_t *data = nullptr;
        size_t length = 0;
        if (!m_input.next(data, length)) {
            m_inputEnded = true;
            break;
        }
        if (length > 0) {
            m_next = data;
            m_end = data + length;
            return true;
        }
    }
    m_next = m_end = nullptr;
    return false;
}

void Bzip2BitReader::refillSlow()
{
    // After an overrun the window holds only padding; nothing more can come.
    while (m_count >= 0 && m_count <= 56) {
        if (m_next == m_end && !nextChunk())
            return;
        // Puts the byte right below the valid bits: with 12 bits held, the shift is 44.
        m_window |= uint64_t(*m_next++) << (56 - m_count);
        m_count += 8;
    }
}

bool Bzip2BitReader::atEnd()
{
    if (m_count > 0 || m_next != m_end)
        return false;
    return !nextChunk();
}

} // namespace qvzip::engine
