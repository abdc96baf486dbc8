#include "FtpListing.h"

#include <array>

namespace qvzip {

namespace {

// Fields up to and including the time or year: type and permissions, link count,
// owner, group, size, month, day, time or year.
constexpr int kFieldsBeforeName = 8;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool allDigits(QByteArrayView field)
{
    if (field.isEmpty())
        return false;
    for (char c : field) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// "9:05", "12:00" (a recent entry) or "2019" (an older one).
bool isTimeOrYear(QByteArrayView field)
{
    if (field.size() == 4 && allDigits(field))
        return true;
    const qsizetype colon = field.indexOf(':');
    return (colon == 1 || colon == 2) && allDigits(field.first(colon)) && field.size() - colon - 1 == 2
        && allDigits(field.sliced(colon + 1));
}

// What a CWD argument relative to the current folder cannot carry, or would carry
// somewhere else than into a folder listed here.
bool unfitForChangeFolder(QByteArrayView name)
{
    if (name.isEmpty() || name.size() > MaxFolderName || name == "." || name == "..")
        return true;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '/')
            return true;
    }
    return false;
}

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The raw name of a folder line in the Unix layout, or nothing.
std::optional<QByteArrayView> listFolderName(QByteArrayView line)
{
    if (line.isEmpty() || line.front() != 'd')
        return std::nullopt;
    std::array<QByteArrayView, kFieldsBeforeName> fields;
    qsizetype pos = 0;
    for (QByteArrayView &field : fields) {
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        const qsizetype start = pos;
        while (pos < line.size() && !isBlank(line[pos]))
            ++pos;
        if (pos == start)
            return std::nullopt;
        field = line.sliced(start, pos - start);
    }
    if (fields[0].size() < 10 || !allDigits(fields[1]) || !isTimeOrYear(fields[7]))
        return std::nullopt;
    // One blank parts the time from the name; any further blanks belong to the name.
    if (pos + 1 >= line.size())
        return std::nullopt;
    return line.sliced(pos + 1);
}

bool equalsCaseless(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && QByteArrayView(a).compare(b, Qt::CaseInsensitive) == 0;
}

// The raw name of an MLSD entry of type "dir", or nothing. The facts end at the
// first space; the name is everything after that one space, spaces included.
std::optional<QByteArrayView> mlsdFolderName(QByteArrayView line)
{
    const qsizetype space = line.indexOf(' ');
    if (space < 0)
        return std::nullopt;
    const QByteArrayView facts = line.first(space);
    bool folder = false;
    qsizetype start = 0;
    while (start < facts.size()) {
        qsizetype end = facts.indexOf(';', start);
        if (end < 0)
            end = facts.size();
        const QByteArrayView fact = facts.sliced(start, end - start);
        const qsizetype equals = fact.indexOf('=');
        if (equals <= 0)
            return std::nullopt;  // not a fact: another layout
        if (equalsCaseless(fact.first(equals), "type"))
            folder = equalsCaseless(fact.sliced(equals + 1), "dir");
        start = end + 1;
    }
    if (!folder)
        return std::nullopt;
    return line.sliced(space + 1);
}

}  // namespace

std::optional<QString> ListingFolderName(QByteArrayView line, ListingFormat format)
{
    line = withoutLineEnd(line);
    if (line.size() > MaxListingLine)
        return std::nullopt;
    const std::optional<QByteArrayView> name = format == ListingFormat::Mlsd ? mlsdFolderName(line)
                                                                             : listFolderName(line);
    if (!name || unfitForChangeFolder(*name))
        return std::nullopt;
    return QString::fromUtf8(*name);
}

FolderListing ReadListingFolders(QIODevice &device, ListingFormat format, qsizetype maxFolders)
{
    FolderListing listing;
    // Room for the longest line worth reading, its CR LF, and readLine's terminator.
    std::array<char, MaxListingLine + 3> buffer{};
    bool skipping = false;  // inside an overlong line, whose rest is read and dropped
    for (;;) {
        const qint64 got = device.readLine(buffer.data(), qint64(buffer.size()));
        if (got <= 0)
            break;
        const QByteArrayView chunk(buffer.data(), got);
        const bool complete = chunk.endsWith('\n');
        if (skipping) {
            skipping = !complete;
            continue;
        }
        if (!complete && !device.atEnd()) {
            skipping = true;
            continue;
        }
        const std::optional<QString> name = ListingFolderName(chunk, format);
        if (!name)
            continue;
        if (listing.names.size() >= maxFolders) {
            listing.cut = true;
            break;
        }
        listing.names << *name;
    }
    return listing;
}

}  // namespace qvzip
