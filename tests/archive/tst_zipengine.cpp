// The component driving the real compression libraries from this build's bin/.
#include "ZipMstr.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace qvzip;

namespace {

// Packs and unpacks real files with the libraries found in the build's binary folder, then
// compares the result with the source data. The tests write their input below a temporary folder,
// name the archive, put source paths or entry names in FSpecArgs and call Add() or Extract(),
// while handlers collect events and non-zero codes. Add() empties FSpecArgs, so the list is set
// again before an extraction. content() rebuilds a source from its number, which gives the checks
// their expected bytes.
const QString kBin = QStringLiteral(QVZIP_BIN_DIR);

void writeFile(const QString &path, const QByteArray &bytes)
{
    // QFile does not create folders, so the parent path has to exist before the open.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing file and an empty one both come back as an empty array. Callers compare the result
    // with content(), which has at least 5000 bytes, so neither can pass as a match.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray content(int i)
{
    QByteArray bytes;
    // Appends whole lines until the length is reached: content(0) stops at 5000 bytes or just
    // above, content(2) at 11000. The result depends on i alone, and the step of i + 1 keeps the
    // files apart: file 1 counts 0, 2, 4.
    for (int k = 0; bytes.size() < 5000 + i * 3000; ++k)
        bytes += "line " + QByteArray::number(k * (i + 1)) + " of file " + QByteArray::number(i) + "\n";
    return bytes;
}

struct Event {
    ProgressType kind;
    QString name;
    qint64 size;
};

}  // namespace

class TestZipEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test calls this after each test function, so a working folder changed by one test does
    // not carry over to the next.
    void cleanup() { QDir::setCurrent(m_startFolder); }
    void addThenExtractRoundTrip();
    void passwordRoundTripAndWrongPassword();
    void missingSourceIsReportedWithCode();
    void cancelStopsAtNextCallback();

private:
    void prepare(TZipMaster &zm)
    {
        // Without this a message would open a box and hold up the run; OnMessage still gets the
        // text.
        zm.setUnattended(true);
        zm.setVerbose(true);
        zm.setDLLDirectory(kBin);
    }
    QTemporaryDir m_dir;
    QString m_startFolder;
};

void TestZipEngine::initTestCase()
{
    QVERIFY2(QFile::exists(kBin + "/libzipdll.so") && QFile::exists(kBin + "/libunzdll.so"),
             "the compression libraries are missing from the build folder");
    QVERIFY(m_dir.isValid());
    m_startFolder = QDir::currentPath();
}

void TestZipEngine::addThenExtractRoundTrip()
{
    QStringList specs;
    for (int i = 0; i < 3; ++i) {
        const QString path = m_dir.filePath(QString("src/file%1.txt").arg(i));
        writeFile(path, content(i));
        specs << path;
    }
    TZipMaster zm;
    prepare(zm);
    const QString zip = m_dir.filePath("round.zip");
    zm.setZipFilename(zip);
    QList<Event> events;
    QList<int> errorCodes;
    zm.OnProgress = [&](TZipMaster *, ProgressType kind, const QString &name, qint64 size) {
        events << Event{kind, name, size};
    };
    zm.OnMessage = [&](TZipMaster *, int code, const QString &) {
        if (code != 0)
            errorCodes << code;
    };
    zm.setFSpecArgs(specs);
    zm.Add();
    QCOMPARE(errorCodes, QList<int>());
    QCOMPARE(zm.ProcessedCount(), 3);
    QVERIFY(zm.FSpecArgs().isEmpty());

    // Totals first (either order), then each file's start and its bytes, then the end.
    QVERIFY(events.size() >= 6);
    QCOMPARE(QSet<int>({int(events[0].kind), int(events[1].kind)}), QSet<int>({int(FileTotal), int(ByteTotal)}));
    const Event &fileTotal = events[0].kind == FileTotal ? events[0] : events[1];
    QCOMPARE(fileTotal.size, 3);
    qint64 total = 0;
    for (int i = 0; i < 3; ++i)
        total += content(i).size();
    QCOMPARE(zm.BatchTotalSize(), total);
    QCOMPARE(events.last().kind, BatchEnd);
    QStringList started;
    qint64 done = 0;
    // Leaves out the two totals in front and the end event behind: with 12 events it covers
    // indexes 2 to 10.
    for (qsizetype i = 2; i + 1 < events.size(); ++i) {
        if (events[i].kind == FileStart) {
            started << QFileInfo(events[i].name).fileName();
        } else {
            QCOMPARE(events[i].kind, BytesDone);
            QVERIFY(!started.isEmpty());
            done += events[i].size;
        }
    }
    QCOMPARE(started, (QStringList{"file0.txt", "file1.txt", "file2.txt"}));
    QCOMPARE(done, total);

    // Listed again after the run, and sound to an outside tool.
    QCOMPARE(zm.EntryCount(), 3);
    QProcess unzip;
    // -t checks the entries against their CRCs without writing files, and exit code 0 means no
    // error was found. The wait also fails if the tool cannot be started.
    unzip.start("unzip", {"-tq", zip});
    QVERIFY(unzip.waitForFinished());
    QCOMPARE(unzip.exitCode(), 0);

    const QString out = m_dir.filePath("out");
    QDir().mkpath(out);
    zm.setExtrBaseDir(out);
    // file1.txt is left out, so its absence afterwards shows that the extraction kept to the list.
    zm.setFSpecArgs({"file0.txt", "file2.txt"});
    // Without this, last() could still find the BatchEnd of the Add() run and pass even if the
    // extraction sent none.
    events.clear();
    zm.Extract();
    QCOMPARE(errorCodes, QList<int>());
    QCOMPARE(zm.ProcessedCount(), 2);
    QCOMPARE(readAll(out + "/file0.txt"), content(0));
    QCOMPARE(readAll(out + "/file2.txt"), content(2));
    QVERIFY(!QFile::exists(out + "/file1.txt"));
    QCOMPARE(events.last().kind, BatchEnd);
}

void TestZipEngine::passwordRoundTripAndWrongPassword()
{
    const QString source = m_dir.filePath("secret/plan.txt");
    writeFile(source, content(7));
    TZipMaster zm;
    prepare(zm);
    const QString zip = m_dir.filePath("secret.zip");
    zm.setZipFilename(zip);
    zm.setAddOptions(AddEncrypt);
    zm.setPassword("correct horse");
    zm.setFSpecArgs({source});
    zm.Add();
    QCOMPARE(zm.ProcessedCount(), 1);
    QCOMPARE(zm.EntryCount(), 1);
    QVERIFY(zm.Entries()[0].isEncrypted());

    QList<int> codes;
    zm.OnMessage = [&](TZipMaster *, int code, const QString &) {
        if (code != 0)
            codes << code;
    };
    const QString out = m_dir.filePath("secret-out");
    QDir().mkpath(out);
    zm.setExtrBaseDir(out);
    zm.setPassword("wrong horse");
    zm.setFSpecArgs({"plan.txt"});
    zm.Extract();
    QVERIFY(!codes.isEmpty());
    QCOMPARE(zm.LastFullErrCode(), codes.last());
    QCOMPARE(zm.LastErrCode(), codes.last() & 0xFF);
    // A wrong password may leave no file or a damaged one. Both are accepted, as long as the plain
    // content does not come out.
    QVERIFY(!QFile::exists(out + "/plan.txt") || readAll(out + "/plan.txt") != content(7));

    codes.clear();
    zm.setPassword("correct horse");
    // The failed run may have left a plan.txt behind, which this run must be allowed to replace.
    zm.setExtrOptions(ExtrOverWrite);
    zm.setFSpecArgs({"plan.txt"});
    zm.Extract();
    QCOMPARE(codes, QList<int>());
    QCOMPARE(readAll(out + "/plan.txt"), content(7));
}

void TestZipEngine::missingSourceIsReportedWithCode()
{
    TZipMaster zm;
    prepare(zm);
    const QString zip = m_dir.filePath("nothing.zip");
    zm.setZipFilename(zip);
    QList<QPair<int, QString>> messages;
    zm.OnMessage = [&](TZipMaster *, int code, const QString &text) { messages << qMakePair(code, text); };
    zm.setFSpecArgs({m_dir.filePath("no/such/file.txt")});
    zm.Add();
    QCOMPARE(zm.ProcessedCount(), 0);
    bool reported = false;
    // One non-zero code is enough; the test fixes neither which code it is nor how many messages
    // come with it.
    for (const auto &m : messages)
        reported = reported || m.first != 0;
    QVERIFY(reported);
    QVERIFY(zm.FSpecArgs().isEmpty());
}

void TestZipEngine::cancelStopsAtNextCallback()
{
    QStringList specs;
    for (int i = 0; i < 30; ++i) {
        const QString path = m_dir.filePath(QString("many/f%1.txt").arg(i, 2, 10, QChar('0')));
        writeFile(path, content(i));
        specs << path;
    }
    TZipMaster zm;
    prepare(zm);
    zm.setZipFilename(m_dir.filePath("cancelled.zip"));
    int startsBeforeCancel = 0;
    int eventsAfterCancel = 0;
    int startsAfterCancel = 0;
    bool cancelQueued = false;
    zm.OnProgress = [&](TZipMaster *sender, ProgressType kind, const QString &, qint64) {
        // The handler runs before its callback is answered, so one more event arrives with the
        // request already set. It is counted here, and the library is then told to stop.
        if (sender->CancelRequested()) {
            ++eventsAfterCancel;
            startsAfterCancel += kind == FileStart ? 1 : 0;
            return;
        }
        // Counts the starts ahead of the cancel. The timer sets the request once events are
        // processed; if that came too late, a third start would be counted and the check for 2
        // would fail.
        if (kind == FileStart && ++startsBeforeCancel == 2 && !cancelQueued) {
            cancelQueued = true;
            QTimer::singleShot(0, sender, [sender] { sender->setCancelRequested(true); });
        }
    };
    zm.setFSpecArgs(specs);
    zm.Add();
    QVERIFY(cancelQueued);
    QCOMPARE(startsBeforeCancel, 2);  // the cancel came during the second file's start
    QVERIFY(eventsAfterCancel >= 1);  // the next report was answered with "stop"
    // The callback that gets the stop may be a byte report or the next file's start, hence none or
    // one.
    QVERIFY(startsAfterCancel <= 1);
    QVERIFY(zm.ProcessedCount() < 30);
    QVERIFY(!zm.CancelRequested());
    QVERIFY(!zm.isBusy());
}

QTEST_MAIN(TestZipEngine)
#include "tst_zipengine.moc"
