#pragma once

#include <QString>

namespace qvzip {

// Ids of the component's numbered messages. Each id with a text has it in the table
// of ZipMessages.cpp; the numbers are fixed, since callers see them in LastErrCode.
namespace ZipMsg {
enum Id : int {
    ZipLibAborted = 10101,             // the add library's run failed with an exception
    NoZipFile = 10102,                 // no archive name, or the archive file is missing
    OutOfMemory = 10103,
    ListSeekError = 10201,
    ListUnknownError = 10202,
    DirectoryOffsetMismatch = 10203,   // stored and computed directory starts differ
    GarbageAtEnd = 10204,
    NoFilesToZip = 10301,
    UnzLibAborted = 10501,             // the extract library's run failed with an exception
    ZipLibLoaded = 10601,              // only with Trace
    ZipLibNoExec = 10602,
    ZipLibNoVersion = 10603,
    ZipLibNotFound = 10604,
    UnzLibLoaded = 10701,              // only with Trace
    UnzLibNoExec = 10702,
    UnzLibNoVersion = 10703,
    UnzLibNotFound = 10704,
    SfxTextsTooLong = 10801,           // caption, folder and command line leave no room
    SfxStubNotFound = 10802,
    SfxNotAZipFile = 10803,
    InputFileMissing = 11001,          // the archive cannot be opened for reading
    InvalidDrive = 11003,              // "%s": the drive
    DriveNotDefined = 11004,           // "%s": the drive
    InputSeekError = 11008,
    EndRecordReadError = 11011,
    CentralHeaderReadError = 11013,
    CentralHeaderBadSignature = 11015,
    CentralNameReadError = 11017,
    FileCommentReadError = 11022,
    NotAZipArchive = 11036,            // no end record found
    FirstDiskOfSet = 11037,            // no end record: the first volume of a backup set
    NthDiskOfSet = 11038,              // "%d": the volume's number
    FirstFileOfSet = 11045,            // no end record: the first file of a backup set
};
}  // namespace ZipMsg

// The component's numbered messages. Texts are compiled in; an id without a text
// gives a null QString.
QString ZipMessageText(int id);

// The text reported for an id that has no text.
QString MissingZipMessageText(int id);

// The text of `id` with its "%s" or "%d" filled from `arg`, or the missing-text notice.
QString FormatZipMessage(int id, const QString &arg = {});

}  // namespace qvzip
