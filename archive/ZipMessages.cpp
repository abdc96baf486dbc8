/*
 * Keeps the component's message texts in one constant table and looks them up by number. A lookup
 * that finds nothing gives a null string, and the formatter turns that into a notice naming the
 * id, so a caller ends up with something to show even for an unknown number. Nothing here changes
 * after start-up, and no call depends on an earlier one.
 */
#include "ZipMessages.h"


namespace qvzip {

namespace {

// The text is a UTF-8 literal with static lifetime, so the table owns nothing.
struct MessageText {
    int id;
    const char *text;
};

// The order of rows carries no meaning, because the lookup compares ids. A text holds at most one
// placeholder, which the formatter relies on.
constexpr MessageText kMessages[] = {
    {ZipMsg::ZipLibAborted, "Fatal Error in ZipDLL.DLL: abort exception"},
    {ZipMsg::NoZipFile, "Error - no zip file specified!"},
    {ZipMsg::OutOfMemory, "Requested memory not available"},
    {ZipMsg::ListSeekError, "Seek error reading Zip archive!"},
    {ZipMsg::ListUnknownError, "Unknown error in List() function\n"},
    {ZipMsg::DirectoryOffsetMismatch, "Warning - Error in zip structure!"},
    {ZipMsg::GarbageAtEnd, "Warning - Garbage at the end of the zipfile!"},
    {ZipMsg::NoFilesToZip, "Error - no files to zip!"},
    {ZipMsg::UnzLibAborted, "Fatal Error in UnzDLL.DLL: abort exception"},
    {ZipMsg::ZipLibLoaded, "ZIP DLL Loaded"},
    {ZipMsg::ZipLibNoExec, "ZipDllExec function not found in ZIPDLL.DLL!"},
    {ZipMsg::ZipLibNoVersion, "GetZipDllVersion function not found in ZIPDLL.DLL!"},
    {ZipMsg::ZipLibNotFound, "ZIPDLL.DLL not found!"},
    {ZipMsg::UnzLibLoaded, "UNZDLL Loaded!"},
    {ZipMsg::UnzLibNoExec, "UnzDllExec function not found in UNZDLL.DLL!"},
    {ZipMsg::UnzLibNoVersion, "GetUnzDllVersion function not found in UNZDLL.DLL!"},
    {ZipMsg::UnzLibNotFound, "UNZDLL.DLL not found!"},
    {ZipMsg::SfxTextsTooLong, "Error - On or more of the 4 property strings mentioned below exceeds 255 characters!"},
    {ZipMsg::SfxStubNotFound, "Error - ZIPSFX.BIN not found!"},
    {ZipMsg::SfxNotAZipFile, "Error: input file is not a zip file"},
    {ZipMsg::InputFileMissing, "Input file does not exist"},
    {ZipMsg::InvalidDrive, "Not a valid drive: %s"},
    {ZipMsg::DriveNotDefined, "Drive %s is NOT defined"},
    {ZipMsg::InputSeekError, "Seek error in input file"},
    {ZipMsg::EndRecordReadError, "Error while reading the End Of Central Directory"},
    {ZipMsg::CentralHeaderReadError, "Error while reading a central header"},
    {ZipMsg::CentralHeaderBadSignature, "A central header signature is wrong"},
    {ZipMsg::CentralNameReadError, "Error while reading a central file name"},
    {ZipMsg::FileCommentReadError, "Error while reading a file comment"},
    {ZipMsg::NotAZipArchive, "This archive is not a valid Zip archive"},
    {ZipMsg::FirstDiskOfSet, "This is the first disk in a backup set,\nplease insert the last disk of this set"},
    {ZipMsg::NthDiskOfSet, "This is the %dth disk in a backup set,\nplease insert the last disk of this set"},
    {ZipMsg::FirstFileOfSet, "This is the first file in a backup set,\nplease choose the last file of this set"},
};

}  // namespace

// Scans the table from the top, so with a duplicated id the first row would win.
QString ZipMessageText(int id)
{
    for (const auto &m : kMessages) {
        if (m.id == id)
            return QString::fromUtf8(m.text);
    }
    // Null, not merely empty: callers test isNull() to tell an unknown id from a known one.
    return {};
}

QString MissingZipMessageText(int id)
{
    return QStringLiteral("ZipMsgXX.res is probably not bound to executable\nMissing String ID is: ") +
           QString::number(id);
}

QString FormatZipMessage(int id, const QString &arg)
{
    QString text = ZipMessageText(id);
    // The argument is dropped here; the notice carries just the id.
    if (text.isNull())
        return MissingZipMessageText(id);
    // Only one placeholder per text; fill it literally so an argument holding "%"
    // is never interpreted again.
    for (const auto &placeholder : {QStringLiteral("%s"), QStringLiteral("%d")}) {
        // With "Drive %s is NOT defined" the placeholder is found at 6, so the result is the first
        // 6 characters, the argument, then the rest from 8. An empty argument simply removes the
        // placeholder.
        const qsizetype at = text.indexOf(placeholder);
        if (at >= 0)
            return text.left(at) + arg + text.mid(at + 2);
    }
    // Reached when the text has no placeholder; the argument is then ignored.
    return text;
}

}  // namespace qvzip
