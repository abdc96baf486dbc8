#pragma once

// The search for the classic end record in the last bytes of a file. A comment
// may itself hold the signature, and bytes may follow the archive, so a search
// yields up to three candidates. Every reader that lists or extracts an archive
// takes its record through choose(), so that what is listed is what is extracted.

#include "LittleEndian.h"
#include "ZipHeaders.h"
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

    // The one rule for the record an archive is read by: going backwards from the
    // end, the last record whose comment ends exactly at the end of the file;
    // failing that, the last whose comment ends inside the file (bytes follow the
    // archive); failing that, the last at all (its comment is cut short). At each
    // step only records whose directory `valid(at)` accepts count, since a comment
    // or trailing bytes may hold a stray signature; when none is accepted, the
    // same order without the check, so that a damaged directory is reported as
    // such. `valid` gets the position within `tail` of a record whose 22 bytes
    // lie inside it.
    template <typename Valid>
    static std::optional<size_t> choose(const uint8_t *tail, size_t size, Valid &&valid)
    {
        if (const std::optional<size_t> checked = chooseAmong(tail, size, valid))
            return checked;
        return chooseAmong(tail, size, [](size_t) { return true; });
    }

    template <typename Valid>
    static std::optional<size_t> chooseAmong(const uint8_t *tail, size_t size, Valid &&valid)
    {
        std::optional<size_t> exact, fitting, cut;
        if (size < EndOfCentralSize)
            return std::nullopt;
        for (size_t at = size - EndOfCentralSize + 1; at-- > 0;) {
            if (le::get32(tail + at) != EndOfCentralSignature)
                continue;
            const size_t end = at + EndOfCentralSize + le::get16(tail + at + 20);
            std::optional<size_t> &slot = end == size ? exact : end < size ? fitting : cut;
            if (slot || !valid(at))
                continue;
            slot = at;
            if (&slot == &exact)
                break;
        }
        return exact ? exact : fitting ? fitting : cut;
    }

    // The check choose() is given by the readers: whether the record whose 22
    // bytes are `record`, at `position` in the file, ends a directory. The
    // directory is found from where it ends, as the readers find it: it must lie
    // in the file and open with a central header unless it is empty. A record
    // with a Zip64 locator before it or saturated fields is judged by its Zip64
    // record later. `read32(pos, value)` reads four bytes of the file.
    template <typename Read32>
    static bool endsDirectory(const uint8_t *record, uint64_t position, Read32 &&read32)
    {
        EndOfCentralRecord end;
        if (!end.read(record))
            return false;
        uint32_t signature = 0;
        if (end.saturated()
            || (position >= Zip64EndLocator::Size && read32(position - Zip64EndLocator::Size, signature)
                && signature == Zip64LocatorSignature))
            return true;
        if (end.centralSize > position)
            return false;
        if (end.centralSize == 0)
            return end.totalEntries == 0;
        return read32(position - end.centralSize, signature) && signature == CentralHeaderSignature;
    }
};

} // namespace qvzip::zipformat
