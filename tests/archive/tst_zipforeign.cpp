// Archives as other tools write them, listed by the component and extracted
// through the real libraries: what the listing shows is what extraction writes,
// name for name and byte for byte.
#include "ForeignArchives.h"
#include "ZipDirReader.h"
#include "ZipMessages.h"
#include "ZipMstr.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvzip;
namespace foreign = qvzip::testzip::foreign;

namespace {

const QString kBin = QStringLiteral(QVZIP_BIN_DIR);

QByteArray bytesOf(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }

// Files and links below root, relative, sorted; folders left out.
QStringList filesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

struct Run {
    QStringList names;
    QList<int> messageIds;  // ids of the listing's messages (LastErrCode)
    QList<int> errorCodes;  // non-zero codes of the extraction's messages
    QStringList extracted;
};

}  // namespace

class TestZipForeign : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void listedIsExtracted_data();
    void listedIsExtracted();
    void unicodePathFieldNeedsItsCrc();

private:
    Run listAndExtract(const QByteArray &bytes, const QString &label);
    QTemporaryDir m_dir;
};

void TestZipForeign::initTestCase()
{
    QApplication::setApplicationDisplayName("Quorvane Free Fardelkit");
    QVERIFY2(QFile::exists(kBin + "/libunzdll.so"), "the extraction library is missing from the build folder");
    QVERIFY(m_dir.isValid());
}

Run TestZipForeign::listAndExtract(const QByteArray &bytes, const QString &label)
{
    const QString zip = m_dir.filePath(label + ".zip");
    QFile f(zip);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    f.close();
    Run run;
    TZipMaster zm;
    zm.setUnattended(true);
    zm.setDLLDirectory(kBin);
    zm.setExtrOptions(ExtrDirNames);
    zm.OnMessage = [&](TZipMaster *sender, int code, const QString &) {
        if (code != 0)
            run.errorCodes << code;
        else
            run.messageIds << sender->LastErrCode();
    };
    zm.setZipFilename(zip);
    for (const ZipDirEntry &e : zm.Entries())
        run.names << e.FileName;
    run.names.sort();
    const QList<int> listingIds = run.messageIds;
    const QString out = m_dir.filePath(label + "-out");
    QDir().mkpath(out);
    zm.setExtrBaseDir(out);
    zm.setFSpecArgs({"*"});
    zm.Extract();
    run.messageIds = listingIds;
    run.extracted = filesBelow(out);
    return run;
}

void TestZipForeign::listedIsExtracted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("listingIds");
    QTest::addColumn<bool>("extractionFails");

    const QString oel = QString::fromStdString(foreign::OelName);
    const QString chinese = QString::fromStdString(foreign::ChineseName);
    // The first end record fits, the last one's comment runs past the end: both
    // readers take the first, and the bytes after it are garbage to both.
    QTest::newRow("two end records") << bytesOf(foreign::twoEndRecords()) << QStringList{"first.txt"}
                                     << QList<int>{ZipMsg::GarbageAtEnd} << false;
    QTest::newRow("names from other tools")
        << bytesOf(testzip::build(foreign::foreignNames())) << QStringList{"stale.txt", oel, chinese}
        << QList<int>{} << false;
    QTest::newRow("links that climb and come back")
        << bytesOf(testzip::build(foreign::climbingLinks()))
        << QStringList{"g", "same-folder/a/b/c/keep", "same-folder/deep", "same-folder/g", "top"} << QList<int>{}
        << false;
    // Unix tools store a name's bytes as they were on disk; bytes that are not
    // UTF-8 read as CP437, control bytes included, so that no control
    // character reaches a listed or written name.
    QTest::newRow("unix names that are not utf-8")
        << bytesOf(testzip::build({foreign::stored("caf\xe9.txt", "e acute in Latin-1\n"),
                                   foreign::stored("b\x85\x9f.txt", "C1 bytes\n"),
                                   foreign::stored("folder\x81/tab\x09x\x7f.txt", "C0 and DEL\n")}))
        << QStringList{QString::fromUtf8("b\xc3\xa0\xc6\x92.txt"), QString::fromUtf8("caf\xce\x98.txt"),
                       QString::fromUtf8("folder\xc3\xbc/tab\xe2\x97\x8bx\xe2\x8c\x82.txt")}
        << QList<int>{} << false;
    // The directory seems to start at the second header: listing it runs out at the
    // end record, and extraction refuses the count it cannot meet.
    QTest::newRow("count not delivered") << bytesOf(foreign::countNotDelivered()) << QStringList{"b.txt"}
                                         << QList<int>{ZipMsg::DirectoryOffsetMismatch,
                                                       ZipMsg::CentralHeaderReadError}
                                         << true;
}

void TestZipForeign::listedIsExtracted()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, listingIds);
    QFETCH(bool, extractionFails);

    const Run run = listAndExtract(bytes, QString::number(qHash(QTest::currentDataTag())));
    QCOMPARE(run.names, names);
    for (const QString &name : run.names + run.extracted)
        for (const QChar c : name)
            QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x7f || c.unicode() > 0x9f), qPrintable(name));
    QCOMPARE(run.messageIds, listingIds);
    if (extractionFails) {
        QVERIFY(!run.errorCodes.isEmpty());
        QCOMPARE(run.extracted, QStringList());
    } else {
        QCOMPARE(run.errorCodes, QList<int>());
        QCOMPARE(run.extracted, names);
    }
}

void TestZipForeign::unicodePathFieldNeedsItsCrc()
{
    const QByteArray stored = "\x99l.txt";
    auto nameWith = [&](uint32_t crcOffset) {
        const std::string extra = foreign::unicodePathField(stored.toStdString(), "Real.txt", crcOffset);
        return ZipDirReader::decodeName(stored, bytesOf(extra), 0, 20, 0, cpAuto);
    };
    QCOMPARE(nameWith(0), QStringLiteral("Real.txt"));
    QCOMPARE(nameWith(1), QString::fromUtf8("\xc3\x96l.txt"));
}

QTEST_MAIN(TestZipForeign)
#include "tst_zipforeign.moc"
