#pragma once

#include "ByteSource.h"
#include "EntryInfo.h"
#include "ExtractOptions.h"
#include "ExtractResult.h"
#include "ProgressObserver.h"
#include "qvzip/EngineErrors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvzip::engine {

class CentralDirectory;

// Reads an archive's directory and extracts or tests its entries safely.
//
// The archive may have data in front of it (a self-extractor stub and its
// settings block): the directory is found from the end of the file, and offsets
// stored relative to the archive's own start are corrected.
//
// Entries are written under the names a listing shows (Unicode, as UTF-8), and
// a test (options.testOnly) judges names as extraction does, so an archive
// gives the same findings with the same severity either way.
//
// Safety of extract(): nothing is written outside the destination; unsafe names,
// and links that leave the destination (their target resolved by its text
// against the link's own folder) or go through another link, are refused with a
// message; no file is written through an existing link; a failed entry leaves
// no file behind and never damages an existing one: a new file is removed again, and one that
// replaces another is written unnamed (O_TMPFILE) and renamed over it only
// after its CRC (and AES code) checked out, so even a killed process leaves no
// part of it.
//
//     ArchiveExtractor archive;
//     if (archive.open("/path/setup.bin") != EngineError::None) { ... archive.errorText() ... }
//     for (const EntryInfo &e : archive.entries()) ...
//     ExtractOptions options;
//     options.destination = "/tmp/out";
//     options.overwrite = OverwritePolicy::Ask;
//     MyObserver observer;       // derives from ProgressObserver
//     ExtractResult r = archive.extract(options, observer);
class ArchiveExtractor {
public:
    ArchiveExtractor();
    ~ArchiveExtractor();
    ArchiveExtractor(const ArchiveExtractor &) = delete;
    ArchiveExtractor &operator=(const ArchiveExtractor &) = delete;

    // Opens a file and reads its directory. On failure errorText() says why,
    // without naming the file: the caller does.
    EngineError open(const std::string &archivePath);
    // Reads an archive held by the caller; the source must outlive this object.
    EngineError open(std::unique_ptr<ByteSource> source);

    const std::vector<EntryInfo> &entries() const;
    const std::string &errorText() const { return m_errorText; }
    // Bytes in front of the archive's first record (0 for a plain zip file).
    uint64_t prefixSize() const;
    const std::string &archiveComment() const;

    // Extracts (or with options.testOnly tests) the selected entries. Never throws.
    ExtractResult extract(const ExtractOptions &options, ProgressObserver &observer);

private:
    std::unique_ptr<ByteSource> m_source;
    std::unique_ptr<CentralDirectory> m_directory;
    std::string m_errorText;
};

} // namespace qvzip::engine
