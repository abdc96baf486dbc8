// The real desktop opener learns how a hand-over ended: a stand-in xdg-open put
// first on PATH (or none at all) and small programs decide the outcome, and the
// opener's QProcess path runs for real.
#include "DesktopOpener.h"
#include "ScriptedDialogService.h"
#include "SharedRoutines.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;
using namespace std::chrono_literals;

namespace {

// A failed QVERIFY in here marks the test as failed but returns just from this helper, so the
// caller runs on.
void writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(body);
    // Closed before it is run: the buffered text reaches the disk, and Linux refuses to execute a
    // file that is still open for writing.
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// A missing file and an empty one both give an empty array, so a script that did not run shows up
// as a mismatch with the expected path. Trimming removes the line end that pwd writes.
QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

}  // namespace

// Tests hand a URL or a program to the desktop opener with a callback that collects outcomes in a
// list; an empty string there means success. The scripts leave traces in files below m_dir, which
// show what they were given. PATH and the outcome window belong to the whole process, so init and
// cleanup reset them around each row.
class TestDesktopOpener : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Read when the test object is built, before a test has changed PATH.
    QByteArray m_path = qgetenv("PATH");

    QString at(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // `opener`: the stand-in's script body; empty: no xdg-open anywhere on PATH.
    void useOpener(const QByteArray &opener)
    {
        const QString bin = at(QStringLiteral("bin"));
        QDir(bin).removeRecursively();
        QVERIFY(QDir().mkpath(bin));
        if (opener.isEmpty()) {
            // PATH is now this one empty folder, which hides an xdg-open installed on the machine
            // as well.
            qputenv("PATH", bin.toLocal8Bit());
            return;
        }
        writeScript(bin + QStringLiteral("/xdg-open"), opener);
        qputenv("PATH", bin.toLocal8Bit() + ':' + m_path);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // A trace from an earlier row would otherwise satisfy a check although the new script did
        // nothing.
        QFile::remove(at(QStringLiteral("args")));
        QFile::remove(at(QStringLiteral("ended")));
        // Far longer than the quick scripts need, so their exit status arrives within the window
        // and decides the outcome.
        setDesktopOutcomeWindow(10s);
    }
    void cleanup()
    {
        qputenv("PATH", m_path);
        setDesktopOutcomeWindow(10s);
    }

    void openerOutcome_data()
    {
        QTest::addColumn<QByteArray>("opener");
        QTest::addColumn<QString>("target");   // a web address, or a name below the test's folder
        QTest::addColumn<QString>("failure");  // what the outcome says
        // Writes the first argument unchanged: printf adds no line end, and the quotes around $1
        // keep spaces together.
        const QByteArray record = "#!/bin/sh\nprintf '%s' \"$1\" > \"" + at(QStringLiteral("args")).toLocal8Bit()
                                + "\"\n";
        QTest::newRow("opened") << record + "exit 0\n" << QStringLiteral("folder") << QString();
        QTest::newRow("web address") << record + "exit 0\n" << QStringLiteral("https://www.example.org/p?a=1&b=2")
                                     << QString();
        // Status 3 has a wording of its own, so what the script wrote to its error output is not
        // quoted.
        QTest::newRow("no program for it")
            << record + "echo 'xdg-open: no method available' >&2\nexit 3\n" << QStringLiteral("folder")
            << QStringLiteral("no program to open it was found; choose one in the desktop's settings for default "
                              "applications");
        // The folder does exist when this runs; the wording follows from status 2 alone.
        QTest::newRow("does not exist") << record + "exit 2\n" << QStringLiteral("folder")
                                        << QStringLiteral("it does not exist");
        QTest::newRow("its program failed") << record + "exit 4\n" << QStringLiteral("folder")
                                            << QStringLiteral("the program chosen to open it reported a failure");
        // The lines are trimmed and joined with one space: "first line" and "  boom  " become
        // "first line boom".
        QTest::newRow("other status, what it said")
            << record + "echo 'first line' >&2\necho '  boom  ' >&2\nexit 1\n" << QStringLiteral("folder")
            << QStringLiteral("the desktop's opener xdg-open stopped with status 1 and said: first line boom");
        // 2000 characters are left out altogether, not cut short, and the sentence ends after the
        // status.
        QTest::newRow("too much said to quote")
            << record + "head -c 2000 /dev/zero | tr '\\0' x >&2\nexit 1\n" << QStringLiteral("folder")
            << QStringLiteral("the desktop's opener xdg-open stopped with status 1");
        // The shell kills itself with a signal, so there is no exit status to report.
        QTest::newRow("opener crashed") << record + "kill -SEGV $$\n" << QStringLiteral("folder")
                                        << QStringLiteral("the desktop's opener xdg-open stopped unexpectedly");
        QTest::newRow("no opener installed")
            << QByteArray() << QStringLiteral("folder")
            << QStringLiteral("no program to open it was found (the desktop's opener xdg-open is missing; the "
                              "package xdg-utils provides it)");
    }
    void openerOutcome()
    {
        QFETCH(QByteArray, opener);
        QFETCH(QString, target);
        QFETCH(QString, failure);
        useOpener(opener);
        // Addresses go to the opener as they are; other targets are names that become paths below
        // the test's folder.
        const bool web = target.contains(QStringLiteral("://"));
        const QString path = web ? target : at(target);
        QDir().mkpath(at(QStringLiteral("folder")));

        QStringList outcomes;
        desktopOpener().openUrlAndReport(web ? QUrl(path) : QUrl::fromLocalFile(path),
                                         [&outcomes](const QString &f) { outcomes << f; });
        // The callback may come later from the event loop, which this check keeps running while it
        // waits.
        QTRY_COMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.front(), failure);
        // A local target must reach the script as a plain path, not as a file URL, and the web
        // address with its & intact. With no opener there is no trace to compare.
        if (!opener.isEmpty())
            QCOMPARE(QString::fromLocal8Bit(readText(at(QStringLiteral("args")))), path);
    }

    // An opener that waits for its viewer is taken to have worked once the window
    // has passed; its failing end later is not told.
    void endAfterTheWindowIsNotTold()
    {
        // Sleeps for 1 s against a window of 100 ms, so the failing status 3 comes well after
        // success was reported.
        useOpener("#!/bin/sh\nsleep 1\ntouch '" + at(QStringLiteral("ended")).toLocal8Bit() + "'\nexit 3\n");
        setDesktopOutcomeWindow(100ms);
        QStringList outcomes;
        desktopOpener().openUrlAndReport(QUrl::fromLocalFile(m_dir.path()),
                                         [&outcomes](const QString &f) { outcomes << f; });
        QCOMPARE(outcomes, QStringList());  // the call itself never waits
        QTRY_COMPARE(outcomes, QStringList{QString()});
        QTRY_VERIFY(QFile::exists(at(QStringLiteral("ended"))));
        // The file appears just before the script exits, so the event loop gets time to see the
        // process end; a second outcome would then have been added.
        QTest::qWait(300);
        QCOMPARE(outcomes, QStringList{QString()});
    }

    void programOutcome_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("failure");
        // Records the working folder in place of an argument, which lets the test check where the
        // program was started.
        const QByteArray record = "#!/bin/sh\npwd > '" + at(QStringLiteral("args")).toLocal8Bit() + "'\n";
        QTest::newRow("ran") << record + "exit 0\n" << QString();
        QTest::newRow("failed, what it said")
            << record + "echo 'reassoc: /x/qvzip not found' >&2\nexit 1\n"
            << QStringLiteral("it stopped with status 1 and said: reassoc: /x/qvzip not found");
        QTest::newRow("failed silently") << record + "exit 7\n" << QStringLiteral("it stopped with status 7");
        QTest::newRow("crashed") << record + "kill -KILL $$\n" << QStringLiteral("it stopped unexpectedly");
    }
    void programOutcome()
    {
        QFETCH(QByteArray, program);
        QFETCH(QString, failure);
        // The space in the name shows that program path and folder are passed on whole, without
        // being split into words.
        const QString folder = at(QStringLiteral("runs here"));
        QDir().mkpath(folder);
        writeScript(folder + QStringLiteral("/setup"), program);
        QStringList outcomes;
        desktopOpener().startProgramAndReport(folder + QStringLiteral("/setup"), folder,
                                              [&outcomes](const QString &f) { outcomes << f; });
        QTRY_COMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.front(), failure);
        QCOMPARE(QString::fromLocal8Bit(readText(at(QStringLiteral("args")))), folder);
    }

    void programThatCannotStart()
    {
        // The file is executable but its interpreter is missing, so the start itself fails and
        // there is no exit status.
        writeScript(at(QStringLiteral("broken")), "#!/no/such/interpreter\n");
        QStringList outcomes;
        desktopOpener().startProgramAndReport(at(QStringLiteral("broken")), m_dir.path(),
                                              [&outcomes](const QString &f) { outcomes << f; });
        QTRY_COMPARE(outcomes.size(), 1);
        // Compares the opening words alone, so the reason in the brackets may vary.
        QVERIFY2(outcomes.front().startsWith(QStringLiteral("it could not be started (")),
                 qPrintable(outcomes.front()));
    }

    // The whole way through ShellOpen: the project's reassoc, placed where no qvzip
    // is beside it, fails, and the user reads why.
    void reassocFailureReachesTheUser()
    {
        const QString folder = at(QStringLiteral("install"));
        QDir().mkpath(folder);
        const QString reassoc = folder + QStringLiteral("/reassoc");
        // QFile::copy does not overwrite, so an existing copy has to go first.
        QFile::remove(reassoc);
        QVERIFY(QFile::copy(QStringLiteral(QVZIP_REASSOC_SCRIPT), reassoc));
        QVERIFY(QFile::setPermissions(reassoc, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // ShellOpen is not handed this object, yet its messages arrive here, so it must exist
        // before the call and until the message has come.
        ScriptedDialogService dialogs;
        const QString what = QStringLiteral("Could not re-associate .zip files by running ") + reassoc;
        // Above 32 means that the start was accepted. The script's failure comes afterwards
        // through the callback, hence the wait on the next line.
        QVERIFY(ShellOpen(nullptr, reassoc, ShowMode::Normal, TellOpenFailure(nullptr, what)) > 32);
        QTRY_COMPARE(dialogs.messageTexts().size(), 1);
        // The message is built from the given sentence, a colon, the outcome and a full stop.
        QCOMPARE(dialogs.messageTexts().front(), what + QStringLiteral(": it stopped with status 1 and said: reassoc: ")
                                                     + folder + QStringLiteral("/qvzip not found."));
    }

    // A folder through ShellOpen with no opener installed: told at once, in words.
    void folderWithoutOpenerReachesTheUser()
    {
        useOpener({});
        ScriptedDialogService dialogs;
        const QString what = QStringLiteral("Could not open the folder ") + m_dir.path();
        ShellOpen(nullptr, m_dir.path(), ShowMode::NoActivate, TellOpenFailure(nullptr, what));
        // Compared without waiting: no event loop runs between the call and this line, so the
        // message must be there when ShellOpen returns.
        QCOMPARE(dialogs.messageTexts(),
                 QStringList{what + QStringLiteral(": no program to open it was found (the desktop's opener "
                                                   "xdg-open is missing; the package xdg-utils provides it).")});
    }
};

QTEST_GUILESS_MAIN(TestDesktopOpener)
#include "tst_desktopopener.moc"
