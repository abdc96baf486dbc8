#include "ZipMessages.h"


namespace qvzip {

namespace {

struct MessageText {
    int id;
    const char *text;
};

constexpr MessageText kMessages[] = {
    {10101, "Fatal Error in ZipDLL.DLL: abort exception"},
    {10102, "Error - no zip file specified!"},
    {10103, "Requested memory not available"},
    {10201, "Seek error reading Zip archive!"},
    {10202, "Unknown error in List() function\n"},
    {10203, "Warning - Error in zip structure!"},
    {10204, "Warning - Garbage at the end of the zipfile!"},
    {10301, "Error - no files to zip!"},
    {10501, "Fatal Error in UnzDLL.DLL: abort exception"},
    {10601, "ZIP DLL Loaded"},
    {10602, "ZipDllExec function not found in ZIPDLL.DLL!"},
    {10603, "GetZipDllVersion function not found in ZIPDLL.DLL!"},
    {10604, "ZIPDLL.DLL not found!"},
    {10701, "UNZDLL Loaded!"},
    {10702, "UnzDllExec function not found in UNZDLL.DLL!"},
    {10703, "GetUnzDllVersion function not found in UNZDLL.DLL!"},
    {10704, "UNZDLL.DLL not found!"},
    {10801, "Error - On or more of the 4 property strings mentioned below exceeds 255 characters!"},
    {10802, "Error - ZIPSFX.BIN not found!"},
    {10803, "Error: input file is not a zip file"},
    {11001, "Input file does not exist"},
    {11003, "Not a valid drive: %s"},
    {11004, "Drive %s is NOT defined"},
    {11008, "Seek error in input file"},
    {11011, "Error while reading the End Of Central Directory"},
    {11013, "Error while reading a central header"},
    {11015, "A central header signature is wrong"},
    {11017, "Error while reading a central file name"},
    {11022, "Error while reading a file comment"},
    {11036, "This archive is not a valid Zip archive"},
    {11037, "This is the first disk in a backup set,\nplease insert the last disk of this set"},
    {11038, "This is the %dth disk in a backup set,\nplease insert the last disk of this set"},
    {11045, "This is the first file in a backup set,\nplease choose the last file of this set"},
};

}  // namespace

QString ZipMessageText(int id)
{
    for (const auto &m : kMessages) {
        if (m.id == id)
            return QString::fromUtf8(m.text);
    }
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
    if (text.isNull())
        return MissingZipMessageText(id);
    // Only one placeholder per text; fill it literally so an argument holding "%"
    // is never interpreted again.
    for (const auto &placeholder : {QStringLiteral("%s"), QStringLiteral("%d")}) {
        const qsizetype at = text.indexOf(placeholder);
        if (at >= 0)
            return text.left(at) + arg + text.mid(at + 2);
    }
    return text;
}

}  // namespace qvzip
