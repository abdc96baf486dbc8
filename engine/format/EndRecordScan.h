#pragma once

// The search for the classic end record in the last bytes of a file. A comment
// may itself hold the signature, and bytes may follow the archive, so a search
// yields up to three candidates; which one a reader trusts is its own rule.

#include "LittleEndian.h"
#include "ZipFormat.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qvzip::zipformat {

struct EndRecordScan {
    // Positions within the searched bytes.
    std::optional<size_t> last;         // the signature nearest the end
    std::optional<size_t> exact;        // the last record whose comment ends exactly at the end
    std::optional<size_t> lastFitting;  // the last record whose comment ends inside the bytes

    // `tail` holds the file's last `size` bytes (at most EndSearchWindow are useful).
    static EndRecordScan of(const uint8_t *tail, size_t size)
    {
        EndRecordScan scan;
        if (size < EndOfCentralSize)
            return scan;
        for (size_t at = size - EndOfCentralSize + 1; at-- > 0;) {
            if (le::get32(tail + at) != EndOfCentralSignature)
                continue;
            if (!scan.last)
                scan.last = at;
            const size_t end = at + EndOfCentralSize + le::get16(tail + at + 20);
            if (end == size) {
                scan.exact = at;
                break;
            }
            if (end < size && !scan.lastFitting)
                scan.lastFitting = at;
        }
        return scan;
    }
};

} // namespace qvzip::zipformat
