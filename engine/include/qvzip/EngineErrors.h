#pragma once

#include <cstdint>

namespace qvzip::engine {

// Every code the compression libraries send with a message (callback action 4).
// Zero is an informational line; every other value is a problem. The values are
// kept below 256 so the low byte the archive component keeps stays unique.
enum class EngineError : int32_t {
    None = 0,

    // Batch level
    Cancelled = 1,            // the caller answered -1
    BadRequest = 2,           // a request record that cannot be honoured
    OutOfMemory = 3,
    Internal = 4,             // an unexpected failure inside the library

    // The archive file itself
    ArchiveOpenFailed = 10,
    ArchiveReadFailed = 11,
    NotAnArchive = 12,        // no end-of-central-directory record
    ArchiveCorrupt = 13,      // directory records that do not add up
    MultiDiskArchive = 14,
    ArchiveWriteFailed = 15,  // temporary file, disk full, rename
    ArchiveTooLarge = 16,

    // Source files (adding)
    NoFilesMatched = 20,
    SourceOpenFailed = 21,
    SourceReadFailed = 22,
    SourceChanged = 23,       // the file changed size while it was read
    DuplicateName = 24,       // two files would get the same stored name
    SourceDeleteFailed = 25,  // moving: the source could not be removed
    NameTooLong = 26,

    // Entries (extracting and testing)
    NoEntriesMatched = 30,
    UnsafeName = 31,          // absolute, "..", drive letter, empty after cleaning
    UnsafeLink = 32,          // link target leaves the destination
    LinkInPath = 33,          // an existing link where a file or folder would go
    UnsupportedMethod = 34,
    UnsupportedEncryption = 35,
    WrongPassword = 36,
    PasswordRequired = 37,
    CrcMismatch = 38,
    SizeMismatch = 39,        // data inflates past or short of its declared size
    DataCorrupt = 40,         // the compressed data cannot be decoded
    OverlappingEntry = 41,    // data shared with another entry or the directory
    AuthenticationFailed = 42,// WinZip AES code does not match
    WriteFailed = 43,         // a file or folder in the destination
    EntryTruncated = 44       // data runs past the end of the archive
};

// Short English description of a code, for messages and logs.
const char *describe(EngineError error) noexcept;

} // namespace qvzip::engine
