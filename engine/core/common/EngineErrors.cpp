/*
 * Maps an engine error code to a short English sentence through one switch, with a fallback for
 * values that no case names. It keeps no state and allocates nothing, so it can be called from
 * several threads at once and while memory is short.
 */
#include "qvzip/EngineErrors.h"

namespace qvzip::engine {

// The result points to a string literal: it stays valid for the whole run, must not be freed and
// is never null, whatever value is passed. The text names the kind of problem only; a file or
// entry name has to be added by the caller.
const char *describe(EngineError error) noexcept
{
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out an enumerator added without a text here.
    switch (error) {
    case EngineError::None: return "OK";
    case EngineError::Cancelled: return "Operation cancelled";
    case EngineError::BadRequest: return "Invalid request";
    case EngineError::OutOfMemory: return "Out of memory";
    case EngineError::Internal: return "Internal error";
    case EngineError::ArchiveOpenFailed: return "Cannot open the archive";
    case EngineError::ArchiveReadFailed: return "Cannot read the archive";
    case EngineError::NotAnArchive: return "Not a zip archive";
    case EngineError::ArchiveCorrupt: return "The archive's directory is damaged";
    case EngineError::MultiDiskArchive: return "Multi-disk archives are not supported";
    case EngineError::ArchiveWriteFailed: return "Cannot write the archive";
    case EngineError::ArchiveTooLarge: return "The archive is too large";
    case EngineError::NoFilesMatched: return "No files matched";
    case EngineError::SourceOpenFailed: return "Cannot open the file";
    case EngineError::SourceReadFailed: return "Cannot read the file";
    case EngineError::SourceChanged: return "The file changed while it was read";
    case EngineError::DuplicateName: return "Duplicate name in the archive";
    case EngineError::SourceDeleteFailed: return "Cannot delete the file";
    case EngineError::NameTooLong: return "Name too long";
    case EngineError::NoEntriesMatched: return "No entries matched";
    case EngineError::UnsafeName: return "Unsafe entry name refused";
    case EngineError::UnsafeLink: return "Link target outside the destination refused";
    case EngineError::LinkInPath: return "Refused to write through an existing link";
    case EngineError::UnsupportedMethod: return "Unsupported compression method";
    case EngineError::UnsupportedEncryption: return "Unsupported encryption";
    case EngineError::WrongPassword: return "Wrong password";
    case EngineError::PasswordRequired: return "Password required";
    case EngineError::CrcMismatch: return "CRC error";
    case EngineError::SizeMismatch: return "Data does not match its declared size";
    case EngineError::DataCorrupt: return "Compressed data is damaged";
    case EngineError::OverlappingEntry: return "Entry overlaps other data";
    case EngineError::AuthenticationFailed: return "Authentication code mismatch";
    case EngineError::WriteFailed: return "Cannot write the file";
    case EngineError::EntryTruncated: return "Entry data truncated";
    }
    // Reached when the value matches no case, for example an integer cast to EngineError; without
    // this return the function would run off its end, which is undefined behaviour.
    return "Unknown error";
}

} // namespace qvzip::engine
