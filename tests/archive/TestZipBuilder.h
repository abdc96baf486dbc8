#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace qvzip::test {

// Builds zip archives in memory for the directory reader's tests: stored entries
// with any name bytes, host byte, flags, comments and extra fields, and optional
// Zip64 records, prefixes and trailing bytes.
struct TestZipEntry {
    QByteArray name;
    QByteArray data;
    quint8 hostSystem = 0;
    quint8 madeByVersion = 20;
    quint16 flags = 0;
    QByteArray comment;
    bool zip64 = false;              // sizes and offset saturated, true values in the extra field
    qint64 claimedSize = -1;         // with zip64: the size the extra field claims (default: real size)
};

struct TestZipArchive {
    QList<TestZipEntry> entries;
    QByteArray comment;
    QByteArray prefix;               // bytes in front, e.g. a stub
    bool shiftOffsets = false;       // offsets count from the start of the file (prefix included)
    bool zip64EndRecords = false;    // Zip64 end record and locator; classic record saturated
    QByteArray trailing;             // bytes after the end record's comment
};

class TestZipBuilder {
public:
    static QByteArray build(const TestZipArchive &archive);
    // Offsets inside the built file, for tests that damage it.
    struct Layout {
        QList<qint64> centralHeaders;  // position of each central header
        qint64 endRecord = 0;
    };
    static QByteArray build(const TestZipArchive &archive, Layout *layout);
};

}  // namespace qvzip::test
