#include "FtpListing.h"

#include <QByteArrayView>
#include <array>
#include <optional>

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

bool hasControlCharacter(QByteArrayView name)
{
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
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

// The raw name of a folder line, or nothing when the line is not one in the usual layout.
std::optional<QByteArrayView> folderName(QByteArrayView line)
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

}  // namespace

QStringList ListingFolders(const QList<QByteArray> &lines)
{
    QStringList folders;
    for (const QByteArray &raw : lines) {
        const QByteArrayView line = withoutLineEnd(raw);
        if (line.size() > MaxListingLine)
            continue;
        const std::optional<QByteArrayView> name = folderName(line);
        if (!name || hasControlCharacter(*name) || *name == "." || *name == "..")
            continue;
        folders << QString::fromUtf8(*name);
    }
    return folders;
}

QList<QByteArray> ReadListingLines(QIODevice &device)
{
    QList<QByteArray> lines;
    // Room for the longest line worth reading, its CR LF, and readLine's terminator.
    constexpr qint64 kChunk = MaxListingLine + 3;
    bool skipping = false;  // inside an overlong line, whose rest is read and dropped
    while (!device.atEnd()) {
        QByteArray chunk = device.readLine(kChunk);
        if (chunk.isEmpty())
            break;
        const bool complete = chunk.endsWith('\n');
        if (skipping) {
            skipping = !complete;
            continue;
        }
        if (!complete && !device.atEnd()) {
            skipping = true;
            continue;
        }
        if (complete)
            chunk.chop(1);
        lines << chunk;
    }
    return lines;
}

}  // namespace qvzip
