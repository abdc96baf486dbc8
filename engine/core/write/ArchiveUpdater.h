#pragma once

#include "AddOptions.h"
#include "ProgressObserver.h"

#include <cstdint>

namespace qvzip::engine {

// Creates an archive or adds files to it. The new archive is written beside the
// old one and renamed over it only when complete, so a cancel, an error or a
// crash leaves the old archive as it was. Entries that stay are copied byte for
// byte; data in front of the archive (a self-extractor) is kept, and every
// offset written counts from the start of the file. A file replaces every entry
// listed under its name (the name as listings show it, whatever encoding it is
// stored in), not just an entry with the same stored bytes.
class ArchiveUpdater {
public:
    ArchiveUpdater(const AddOptions &options, ProgressObserver &observer) : m_options(options), m_observer(observer) {}
    ArchiveUpdater(const ArchiveUpdater &) = delete;
    ArchiveUpdater &operator=(const ArchiveUpdater &) = delete;

    // The number of entries added (files and folders). Never throws.
    uint32_t run();

private:
    const AddOptions &m_options;
    ProgressObserver &m_observer;
};

} // namespace qvzip::engine
