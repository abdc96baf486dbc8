// The library callback: actions to events, the cancel answer, busy guards and
// unloading, against stand-in libraries.
#include "FakeLibHandle.h"
#include "LibraryBinding.h"
#include "ScriptedDialogService.h"
#include "ZipMstr.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;

class TestZipCallback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void callbackTurnsActionsIntoEvents();
    void messageWithoutCodeKeepsErrCode();
    void cancelSetWhilePumpingStopsAtNextCallback();
    void cancelSetInHandlerStopsAtOnce();
    void nestedAddReturnsAtOnce();
    void libraryUnloadedAfterOperation();
    void nestedComponentKeepsLibraryMapped();
    void componentDestroyedDuringRun();
    void bindingRunsJobAndTellsOutcome_data();
    void bindingRunsJobAndTellsOutcome();

private:
    void prepare(TZipMaster &zm, const QString &variant);
    QTemporaryDir m_dir;
    QString m_archive;
    // The current folder as it was before the first run; the binding test goes back to it after
    // each of its rows.
    QString m_startFolder;
};

void TestZipCallback::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_archive = m_dir.filePath("archive.zip");
    QVERIFY(writeEmptyArchive(m_archive));
    m_startFolder = QDir::currentPath();
}

void TestZipCallback::prepare(TZipMaster &zm, const QString &variant)
{
    useStandIn(zm, variant, m_archive);
}

void TestZipCallback::callbackTurnsActionsIntoEvents()
{
    FakeLib zip("v152", "zip");
    // Ten callbacks, so ten answers are expected below. The sizes 3000000000 and 2500000000 are
    // larger than a signed 32-bit number can hold (2147483647), so a narrowing anywhere on the way
    // to the handler would show. Action 99 has no event of its own.
    zip.script("5 0 2\n"
               "6 0 3000000000\n"
               "1 0 1000 dir/a.txt\n"
               "2 0 600\n"
               "2 0 400\n"
               "4 0 0 an informational line   \n"
               "1 0 2500000000 b.iso\n"
               "4 4660 0 something went wrong  \n"
               "99 0 0 unknown action\n"
               "3 0 0\n");
    TZipMaster zm;
    prepare(zm, "v152");
    QList<Progress> progress;
    QList<QPair<int, QString>> messages;
    zm.OnProgress = [&](TZipMaster *sender, ProgressType kind, const QString &name, qint64 size) {
        // A failing QCOMPARE returns from the lambda only, not from the test; the event is then
        // not recorded and the list comparison after the run fails as well.
        QCOMPARE(sender, &zm);
        progress << Progress{kind, name, size};
    };
    zm.OnMessage = [&](TZipMaster *, int code, const QString &text) { messages << qMakePair(code, text); };
    zm.Add();
    const QString sep = QDir::separator();
    // Eight of the ten actions carry a meaning for one of the two handlers' lists in order, but
    // only these seven are progress: the two messages go to OnMessage and action 99 leaves no
    // trace. Slashes in a name arrive as the platform's separator.
    QCOMPARE(progress, (QList<Progress>{{FileTotal, {}, 2},
                                        {ByteTotal, {}, 3000000000LL},
                                        {FileStart, "dir" + sep + "a.txt", 1000},
                                        {BytesDone, {}, 600},
                                        {BytesDone, {}, 400},
                                        {FileStart, "b.iso", 2500000000LL},
                                        {BatchEnd, {}, 0}}));
    // The blanks at the end of the scripted texts are gone, and a message with code 0 is reported
    // just like one with a code.
    QCOMPARE(messages, (QList<QPair<int, QString>>{{0, "an informational line"}, {4660, "something went wrong"}}));
    // The unknown action is answered with 0 too, so it does not stop the library.
    QCOMPARE(zip.answers(), QList<int>(10, 0));
    QCOMPARE(zm.BatchTotalSize(), 3000000000LL);
    QCOMPARE(zm.LastFullErrCode(), 4660);
    // LastErrCode keeps the low byte only: 4660 is 0x1234, which leaves 0x34, or 52. The full
    // value stays in LastFullErrCode.
    QCOMPARE(zm.LastErrCode(), 4660 & 0xFF);
    QCOMPARE(zm.LastMessage(), QString("something went wrong"));
    // Counts the file starts, dir/a.txt and b.iso, and not the byte reports in between.
    QCOMPARE(zm.ProcessedCount(), 2);
}

void TestZipCallback::messageWithoutCodeKeepsErrCode()
{
    FakeLib unz("v152", "unz");
    unz.script("4 0 0 just so you know\n");
    TZipMaster zm;
    prepare(zm, "v152");
    // Puts a known value in LastErrCode before the run. The library's message with code 0 must
    // then replace the text but leave this number standing.
    zm.ShowComponentMessage(ZipMsg::GarbageAtEnd);
    zm.Extract();
    QCOMPARE(zm.LastMessage(), QString("just so you know"));
    QCOMPARE(zm.LastErrCode(), int(ZipMsg::GarbageAtEnd));
}

void TestZipCallback::cancelSetWhilePumpingStopsAtNextCallback()
{
    FakeLib zip("v152", "zip");
    zip.script("1 0 1 a\n1 0 1 b\n1 0 1 c\n1 0 1 d\n1 0 1 e\n");
    TZipMaster zm;
    prepare(zm, "v152");
    int starts = 0;
    zm.OnProgress = [&](TZipMaster *, ProgressType kind, const QString &, qint64) {
        // The starts are counted only for FileStart, because the left side of the && is tested
        // first. The zero timer fires when events are next processed, not inside the handler, so
        // the second callback still answers 0 and the third is the first to answer -1.
        if (kind == FileStart && ++starts == 2)
            QTimer::singleShot(0, &zm, [&zm] { zm.setCancelRequested(true); });  // a Cancel click
    };
    zm.Add();
    // Five starts are scripted but only three are answered: the library stops at the first -1.
    QCOMPARE(zip.answers(), (QList<int>{0, 0, -1}));
    // The request ends with the run it stopped; if it stayed set, the next operation would be
    // cancelled at its first callback.
    QVERIFY(!zm.CancelRequested());
    QVERIFY(!zm.isBusy());
}

void TestZipCallback::cancelSetInHandlerStopsAtOnce()
{
    FakeLib unz("v152", "unz");
    unz.script("1 0 1 a\n1 0 1 b\n1 0 1 c\n1 0 1 d\n");
    TZipMaster zm;
    prepare(zm, "v152");
    int starts = 0;
    zm.OnProgress = [&](TZipMaster *sender, ProgressType kind, const QString &, qint64) {
        // Here the flag is set before the handler returns, so the same callback already answers
        // -1. Compared with the timer case this fixes the order: the handler runs first, then the
        // flag is read.
        if (kind == FileStart && ++starts == 2)
            sender->setCancelRequested(true);
    };
    zm.Extract();
    QCOMPARE(unz.answers(), (QList<int>{0, -1}));
    QVERIFY(!zm.CancelRequested());
}

void TestZipCallback::nestedAddReturnsAtOnce()
{
    FakeLib zip("v152", "zip");
    zip.script("1 0 1 a\n1 0 1 b\n");
    TZipMaster zm;
    prepare(zm, "v152");
    bool busyInside = false;
    zm.OnProgress = [&](TZipMaster *sender, ProgressType, const QString &, qint64) {
        busyInside = sender->isBusy();
        // Called from both file starts while the outer Add is still running. The busy guard has to
        // turn it away without a second call into the library and without touching the outer run's
        // counts.
        sender->Add();
    };
    zm.Add();
    QVERIFY(busyInside);
    // One call in all: neither nested Add reached the library.
    QCOMPARE(zip.record().calls, 1);
    QCOMPARE(zip.answers(), (QList<int>{0, 0}));
    QCOMPARE(zm.ProcessedCount(), 2);
    QVERIFY(!zm.isBusy());
}

void TestZipCallback::libraryUnloadedAfterOperation()
{
    TZipMaster zm;
    prepare(zm, "v151");
    const QString zipLib = fakeDir("v151") + "/libzipdll.so";
    const QString unzLib = fakeDir("v151") + "/libunzdll.so";
    QStringList loadedDuring;
    // Adds two entries per event, one for each library, with a dash for one that is not mapped.
    // The script has a single action, so each run adds exactly one pair.
    zm.OnProgress = [&](TZipMaster *, ProgressType, const QString &, qint64) {
        for (const QString &lib : {zipLib, unzLib})
            loadedDuring << (mapped(lib) ? QFileInfo(lib).fileName() : QString("-"));
    };
    qputenv("QVZIP_FAKE_SCRIPT", "3 0 0\n");
    QVERIFY(!mapped(zipLib));
    zm.Add();
    QVERIFY(!mapped(zipLib));
    zm.setFSpecArgs({"x"});
    zm.Extract();
    QVERIFY(!mapped(unzLib));
    qunsetenv("QVZIP_FAKE_SCRIPT");
    // The first pair comes from Add and the second from Extract: each operation maps its own
    // library and not the other one.
    QCOMPARE(loadedDuring, (QStringList{"libzipdll.so", "-", "-", "libunzdll.so"}));
}

void TestZipCallback::nestedComponentKeepsLibraryMapped()
{
    // A second component runs the same library from a handler of the first; the
    // first must still find its library mapped when the handler returns.
    TZipMaster outer;
    TZipMaster inner;
    prepare(outer, "v152");
    prepare(inner, "v152");
    const QString zipLib = fakeDir("v152") + "/libzipdll.so";
    bool mappedAfterInner = false;
    int innerRuns = 0;
    outer.OnProgress = [&](TZipMaster *, ProgressType, const QString &, qint64) {
        // The inner run is started by the first of the outer run's two events only. The mapping is
        // checked straight after inner.Add() returns, while the outer call is still inside the
        // same library.
        if (innerRuns++ == 0) {
            inner.setFSpecArgs({"/data/inner"});
            inner.Add();
            mappedAfterInner = mapped(zipLib);
        }
    };
    qputenv("QVZIP_FAKE_SCRIPT", "1 0 1 a\n1 0 1 b\n");
    outer.Add();
    qunsetenv("QVZIP_FAKE_SCRIPT");
    QVERIFY(mappedAfterInner);
    QCOMPARE(inner.ProcessedCount(), 2);
    QCOMPARE(outer.ProcessedCount(), 2);
    // Only after the outer run has ended as well may the library go.
    QVERIFY(!mapped(zipLib));
}

void TestZipCallback::componentDestroyedDuringRun()
{
    // A window closed while the library works takes its component with it: the
    // library is told to stop and nothing of the component is used afterwards.
    FakeLib zip("v152", "zip");
    zip.script("1 0 1 a\n1 0 1 b\n1 0 1 c\n");
    auto *zm = new TZipMaster;
    prepare(*zm, "v152");
    QPointer<TZipMaster> watch(zm);
    // The delete is queued rather than done here, since deleting the component inside its own
    // handler would destroy the function object that is running. It takes effect when events are
    // processed within the callback.
    zm->OnProgress = [zm](TZipMaster *, ProgressType, const QString &, qint64) {
        QTimer::singleShot(0, [zm] { delete zm; });
    };
    zm->Add();
    QVERIFY(watch.isNull());
    // The first callback already answers -1, although no cancel was requested: the component
    // vanished before the answer was given. No second callback may follow, as its handler would be
    // gone.
    QCOMPARE(zip.answers(), (QList<int>{-1}));
}

namespace {

// Stands in for the component: takes the reports and asks for a cancel after
// `cancelAfterStarts` file starts (0: never).
class RecordingListener : public QObject, public LibraryListener {
public:
    // Tracked from construction to destruction, so the registration lasts exactly as long as the
    // object it points to.
    RecordingListener() { LibraryBinding::track(this, this); }
    ~RecordingListener() override { LibraryBinding::untrack(this); }
    void componentMessage(int id) override { componentIds << id; }
    void libraryProgress(ProgressType kind, const QString &, qint64) override
    {
        // The count is raised before it is compared, so it is at least 1 and a cancelAfterStarts
        // of 0 can't match.
        if (kind == FileStart && ++starts == cancelAfterStarts)
            cancel = true;
    }
    void libraryMessage(int32_t code, const QString &text) override { messages << qMakePair(int(code), text); }
    bool libraryCancelRequested() const override { return cancel; }

    QList<int> componentIds;
    QList<QPair<int, QString>> messages;
    int starts = 0;
    int cancelAfterStarts = 0;
    bool cancel = false;
};

}  // namespace

void TestZipCallback::bindingRunsJobAndTellsOutcome_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("cancelAfterStarts");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("processed");
    QTest::addColumn<int>("problems");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QList<int>>("componentIds");

    // Three starts and three messages, two of them with a non-zero code. A whole run therefore
    // gives 3 processed and 2 problems; a cancel at the start of b gives 2 processed and 1
    // problem, as only the first message has been sent by then.
    const QByteArray batch = "1 0 1 a\n4 36 0 wrong password\n1 0 1 b\n4 0 0 fine\n4 38 0 bad crc\n1 0 1 c\n";
    const int ran = int(BatchOutcome::Status::Ran);
    const int notLoaded = int(BatchOutcome::Status::NotLoaded);
    QTest::newRow("add, whole batch") << "zip" << "v152" << batch << 0 << ran << 3 << 2 << false << QList<int>{};
    QTest::newRow("extract, cancelled at the second file")
        << "unz" << "v152" << batch << 2 << ran << 2 << 1 << true << QList<int>{};
    QTest::newRow("add, older layout") << "zip" << "v150" << batch << 0 << ran << 3 << 2 << false << QList<int>{};
    // Nothing is run, so the script has no effect and both counts stay 0; the listener gets the
    // two component messages in this order.
    QTest::newRow("extract, no entry points")
        << "unz" << "neither" << batch << 0 << notLoaded << 0 << 0 << false
        << QList<int>{ZipMsg::UnzLibNoExec, ZipMsg::UnzLibNoVersion};
}

// The binding on its own: the values of a job reach the request, and the batch's
// end comes back as an outcome.
void TestZipCallback::bindingRunsJobAndTellsOutcome()
{
    QFETCH(QString, kind);
    QFETCH(QString, variant);
    QFETCH(QByteArray, script);
    QFETCH(int, cancelAfterStarts);
    RecordingListener listener;
    listener.cancelAfterStarts = cancelAfterStarts;
    const LibraryCall call{
        .component = &listener,
        .listener = &listener,
        .dllDirectory = fakeDir(variant),
        .trace = false,
        .verbose = false,
        .unattended = true,
        .archive = m_archive,
        .specs = {"/data/one.txt", "/data/two/*.c"},
        .password = "secret",
    };
    qputenv("QVZIP_FAKE_SCRIPT", script);
    const bool adding = kind == "zip";
    const QString library = fakeDir(variant) + "/lib" + kind + "dll.so";
    // Stays empty for the variant without entry points, which has no record to read; the checks of
    // the request are then skipped.
    std::optional<FakeLib> lib;
    if (QFile::exists(library) && variant != "neither")
        lib.emplace(variant, kind.toLatin1().constData());
    const BatchOutcome outcome =
        adding ? LibraryBinding::runAdd(AddJob{.call = call, .tempDir = {}, .options = AddUpdate, .compLevel = 3})
               : LibraryBinding::runExtract(ExtractJob{.call = call, .destination = {}, .options = ExtrOverWrite});
    qunsetenv("QVZIP_FAKE_SCRIPT");
    // Put back at once, before the checks can leave the function, so that a folder changed by one
    // run does not carry over to the next row.
    QDir::setCurrent(m_startFolder);

    // QTEST compares with the column of that name in the current row, which is why these columns
    // are not fetched above.
    QTEST(int(outcome.status), "status");
    QTEST(outcome.processed, "processed");
    QTEST(outcome.problems, "problems");
    QTEST(outcome.cancelled, "cancelled");
    QTEST(listener.componentIds, "componentIds");
    if (!lib)
        return;
    const FakeRecord &r = lib->record();
    // Adding passes the archive path as it was given, while extraction passes the absolute path.
    QCOMPARE(QString(r.archive), adding ? m_archive : QFileInfo(m_archive).absoluteFilePath());
    QCOMPARE(r.specCount, 2);
    QCOMPARE(QString(r.specs[1]), QString("/data/two/*.c"));
    QCOMPARE(QString(r.password), QString("secret"));
    if (adding) {
        QCOMPARE(r.addHead.Caller, static_cast<void *>(&listener));
        QCOMPARE(r.addHead.Level, 3);
        QCOMPARE(r.addHead.Update, QVZIP_TRUE);
        QCOMPARE(r.addHead.OwnerWindow, uintptr_t(0));
    } else {
        QCOMPARE(r.extractHead.Caller, static_cast<void *>(&listener));
        QCOMPARE(r.extractHead.OverWrite, QVZIP_TRUE);
    }
    // A cancelled run saw only the message between a and b; a whole run passes on all three,
    // including the one with code 0.
    QCOMPARE(listener.messages.size(), outcome.cancelled ? 1 : 3);
}

QTEST_MAIN(TestZipCallback)
#include "tst_zipcallback.moc"
