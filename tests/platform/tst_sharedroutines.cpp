/*
 * Tests the shared helper routines for paths, folders, opening files, temporary folders and
 * message boxes against a temporary home folder that is set up once. That home holds a folder and
 * a file which many rows rely on, and rows that create folders use names of their own to stay
 * independent. Questions and messages go to a scripted dialog service, and opened files or started
 * programs to a recording opener, so no box waits for an answer and nothing is really launched.
 * Tests that change the current directory or the temporary folder variables put them back.
 */
#include "DialogService.h"
#include "RecordingOpener.h"
#include "ScriptedDialogService.h"
#include "SharedRoutines.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace qvzip;
using test::ScriptedDialogService;

class TestSharedRoutines : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;
    QString m_oldHome;

    // The empty case goes through path() so that the result has no trailing separator; the
    // comparisons with home() depend on that.
    QString home(const QString &rel = {}) const { return rel.isEmpty() ? m_home.path() : m_home.filePath(rel); }
    // A failed check in here marks the test as failed but returns only from this helper, so the
    // calling test goes on.
    void touch(const QString &path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

private slots:
    // Runs before the data functions, so their rows can already use home() and count on "folder"
    // and "file.txt".
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_oldHome = qEnvironmentVariable("HOME");
        // Desktop and "My Zip Files" are looked up in the home folder.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        // If this variable were set it would win over HOME and lead back to the real user's
        // configuration, so it is redirected as well.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
        QDir(home()).mkpath(QStringLiteral("folder"));
        touch(home(QStringLiteral("file.txt")));
    }
    void cleanupTestCase() { qputenv("HOME", m_oldHome.toLocal8Bit()); }

    void programFolderEndsInSeparator()
    {
        const QString folder = ProgramFolder();
        QVERIFY(folder.endsWith(QLatin1Char('/')));
        // Joined without adding a separator, which gives the program's own path only if the folder
        // already ends in one.
        QVERIFY(QFileInfo::exists(folder + QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
    }

    // Despite its name the routine appends a forward slash, and only where none is there yet.
    void withTrailingBackslash_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder") << "/tmp" << "/tmp/";
        QTest::newRow("already ends") << "/tmp/" << "/tmp/";
        // Stays empty, because a slash added to nothing would turn it into the root folder.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("root") << "/" << "/";
        QTest::newRow("relative") << "a" << "a/";
        // The final space belongs to the folder name and must not be trimmed.
        QTest::newRow("spaces kept") << "/x/My Zip Files " << "/x/My Zip Files /";
    }
    void withTrailingBackslash()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(WithTrailingBackslash(path), expected);
    }

    // The name is what follows the last slash. The extension runs from the last dot of that name
    // and includes the dot, in its original case.
    void extractFileNameAndExt_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::newRow("plain") << "/a/b/report.zip" << "report.zip" << ".zip";
        QTest::newRow("capitals") << "/a/REPORT.ZIP" << "REPORT.ZIP" << ".ZIP";
        QTest::newRow("two dots") << "/a/x.tar.zip" << "x.tar.zip" << ".zip";
        // The dot stands before the last slash, so it belongs to the folder and the file has no
        // extension.
        QTest::newRow("dot in folder only") << "/a.b/readme" << "readme" << "";
        // A leading dot counts like any other, so the whole name is also the extension.
        QTest::newRow("hidden name") << "/a/.zip" << ".zip" << ".zip";
        QTest::newRow("no folder") << "file.txt" << "file.txt" << ".txt";
        // A final dot gives an extension of just ".", which is not the same as none.
        QTest::newRow("trailing dot") << "/a/name." << "name." << ".";
        QTest::newRow("folder path") << "/a/b/" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void extractFileNameAndExt()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QCOMPARE(ExtractFileName(path), name);
        QCOMPARE(ExtractFileExt(path), ext);
    }

    void folderExists_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");
        QTest::newRow("folder") << home(QStringLiteral("folder")) << true;
        QTest::newRow("trailing separator") << home(QStringLiteral("folder/")) << true;
        QTest::newRow("file") << home(QStringLiteral("file.txt")) << false;
        // A separator at the end must not let a file pass for a folder.
        QTest::newRow("file with separator") << home(QStringLiteral("file.txt/")) << false;
        QTest::newRow("missing") << home(QStringLiteral("nothing")) << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("root") << QStringLiteral("/") << true;
    }
    void folderExists()
    {
        QFETCH(QString, path);
        QFETCH(bool, expected);
        QCOMPARE(FolderExists(path), expected);
    }

    void createFolderPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("mustExist");
        QTest::newRow("three missing levels") << home(QStringLiteral("c1/a/b/c")) << true << home(QStringLiteral("c1/a/b/c"));
        QTest::newRow("trailing separator") << home(QStringLiteral("c2/x/")) << true << home(QStringLiteral("c2/x"));
        QTest::newRow("existing") << home(QStringLiteral("folder")) << true << home(QStringLiteral("folder"));
        // The root needs no creating, and asking for it counts as success.
        QTest::newRow("root left alone") << QStringLiteral("/") << true << QStringLiteral("/");
        QTest::newRow("empty") << QString() << false << QString();
        // Relative paths are refused rather than created below whatever the current directory
        // happens to be.
        QTest::newRow("relative") << QStringLiteral("rel/sub") << false << QString();
    }
    void createFolderPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, ok);
        QFETCH(QString, mustExist);
        QString error;
        QCOMPARE(CreateFolderPath(path, &error), ok);
        if (ok) {
            QVERIFY(error.isEmpty());
            QVERIFY(FolderExists(mustExist));
        } else {
            QCOMPARE(error, QStringLiteral("Unable to create directory"));
            // Looks in the current directory: a refused relative path must not have left its first
            // level behind.
            QVERIFY(!QFileInfo::exists(QStringLiteral("rel")));
        }
    }

    void createFolderPathUnderAFileFailsQuietly()
    {
        // A level that cannot be made is not an error of its own; the caller sees it
        // through FolderExists.
        QString error;
        // The parent is a regular file, so no folder can be made below it, whatever rights the
        // test runs with.
        const QString path = home(QStringLiteral("file.txt/sub"));
        CreateFolderPath(path, &error);
        QVERIFY(error.isEmpty());
        QVERIFY(!FolderExists(path));
    }

    // Steps through the fallbacks in order: the home folder alone, then a Desktop folder, then "My
    // Zip Files", which wins over Desktop. Each folder must be noticed by the very next call, so
    // an answer kept from an earlier call would fail here.
    void desktopAndDefaultZipFolder()
    {
        // No desktop folder: the home folder stands in.
        QCOMPARE(DesktopFolder(), home());
        QCOMPARE(DefaultZipFolder(), home());

        QVERIFY(QDir(home()).mkpath(QStringLiteral("Desktop")));
        QCOMPARE(DesktopFolder(), home(QStringLiteral("Desktop")));
        QVERIFY(!DesktopFolder().endsWith(QLatin1Char('/')));
        QCOMPARE(DefaultZipFolder(), home(QStringLiteral("Desktop")));

        QVERIFY(QDir(home()).mkpath(QStringLiteral("My Zip Files")));
        // Only in this case does the result end in a separator; the Desktop and home results above
        // come without one. Callers that append a name have to allow for both.
        QCOMPARE(DefaultZipFolder(), home(QStringLiteral("My Zip Files/")));
        // rmdir removes only empty folders, so this also shows that the lookups put nothing
        // inside. Both go, to leave the home as the other tests expect it.
        QVERIFY(QDir(home()).rmdir(QStringLiteral("My Zip Files")));
        QVERIFY(QDir(home()).rmdir(QStringLiteral("Desktop")));
    }

    // A path comes back absolute, without ".." and without a trailing separator, but only if it
    // exists; otherwise the result is empty.
    void longPathOf_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absolute file") << home(QStringLiteral("file.txt")) << home(QStringLiteral("file.txt"));
        QTest::newRow("dot dot") << home(QStringLiteral("folder/../file.txt")) << home(QStringLiteral("file.txt"));
        QTest::newRow("folder") << home(QStringLiteral("folder/")) << home(QStringLiteral("folder"));
        QTest::newRow("relative") << QStringLiteral("file.txt") << home(QStringLiteral("file.txt"));
        QTest::newRow("missing") << home(QStringLiteral("none.txt")) << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void longPathOf()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const QString before = QDir::currentPath();
        // The relative row "file.txt" can only be resolved from the home folder. The old directory
        // is put back before the comparison, because a failing QCOMPARE would return first.
        QDir::setCurrent(home());
        const QString result = LongPathOf(path);
        QDir::setCurrent(before);
        QCOMPARE(result, expected);
    }

    void ensureFolderExists_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("answer");  // DialogButton, None: no question expected
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("exists: nothing asked") << home(QStringLiteral("folder")) << int(DialogButton::None) << true
                                               << QStringList();
        // The rows use separate trees e1, e2 and e3, so a folder made for one answer cannot
        // satisfy another row.
        QTest::newRow("missing, No") << home(QStringLiteral("e1/a/b")) << int(DialogButton::No) << false
                                     << QStringList{QStringLiteral("Directory Not Found")};
        QTest::newRow("missing, Cancel") << home(QStringLiteral("e2/a")) << int(DialogButton::Cancel) << false
                                         << QStringList{QStringLiteral("Directory Not Found")};
        QTest::newRow("missing, Yes: every level made")
            << home(QStringLiteral("e3/a/b/c")) << int(DialogButton::Yes) << true
            << QStringList{QStringLiteral("Directory Not Found")};
        QTest::newRow("Yes but cannot be made")
            << home(QStringLiteral("file.txt/sub")) << int(DialogButton::Yes) << false
            << QStringList{QStringLiteral("Directory Not Found"), QStringLiteral("Cannot Create Directory")};
        // The empty path fails earlier than an uncreatable one: the second box carries the error
        // text of CreateFolderPath under the program's title, not the "Cannot Create Directory"
        // warning.
        QTest::newRow("Yes on an empty path")
            << QString() << int(DialogButton::Yes) << false
            << QStringList{QStringLiteral("Directory Not Found"), QStringLiteral("Quorvane Free Fardelkit")};
    }
    void ensureFolderExists()
    {
        QFETCH(QString, folder);
        QFETCH(int, answer);
        QFETCH(bool, expected);
        QFETCH(QStringList, captions);
        // It is not handed to EnsureFolderExists, so it has to exist before the call to catch the
        // boxes.
        ScriptedDialogService dialogs;
        // An answer is queued only where a question is expected; None marks the row that must ask
        // nothing.
        if (answer != int(DialogButton::None))
            dialogs.answerButton(DialogButton(answer));
        QCOMPARE(EnsureFolderExists(nullptr, folder), expected);
        // The returned value has to match what is on disk: true only if the folder is really there
        // afterwards.
        QCOMPARE(FolderExists(folder), expected);
        QStringList shown;
        for (const auto &s : dialogs.shown())
            shown << s.caption;
        // Also guards the code below: once the lists match, front() and index 1 refer to boxes
        // that were really shown.
        QCOMPARE(shown, captions);
        if (!captions.isEmpty()) {
            const auto &question = dialogs.shown().front();
            QCOMPARE(question.text, QStringLiteral("The following directory does not exist:\r\n\r\n") + folder
                                        + QStringLiteral("\r\n\r\nWould you like to create this directory?"));
            QCOMPARE(question.icon, DialogIcon::Question);
            QCOMPARE(question.buttons, DialogButton::Yes | DialogButton::No | DialogButton::Cancel);
        }
        if (captions.size() == 2 && captions[1] == QLatin1String("Cannot Create Directory")) {
            QCOMPARE(dialogs.shown()[1].text, QStringLiteral("The directory was not created. Please check the "
                                                             "directory name for invalid characters."));
            QCOMPARE(dialogs.shown()[1].icon, DialogIcon::Warning);
        }
        if (folder.isEmpty())
            QCOMPARE(dialogs.shown()[1].text, QStringLiteral("Unable to create directory"));
    }

    void shellOpen_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("openerSucceeds");
        QTest::addColumn<int>("result");  // 0: above 32
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("started");
        QTest::addColumn<bool>("refused");
        const QString longBase = QStringLiteral("/tmp/");
        // 5 characters of "/tmp/" plus 250 times "a" make 255, and one more letter makes 256, so
        // the two rows sit on either side of the limit.
        const QString p255 = longBase + QString(255 - longBase.size(), QLatin1Char('a'));
        const QString p256 = p255 + QLatin1Char('b');
        QTest::newRow("255 characters opened") << p255 << true << 0 << ("file://" + p255) << QString() << false;
        // The opener would succeed here, yet the result is 2 and nothing is recorded: the length
        // is checked before the opener is reached.
        QTest::newRow("256 characters refused") << p256 << true << 2 << QString() << QString() << true;
        QTest::newRow("web address") << "https://www.example.org/page?a=1" << true << 0
                                     << "https://www.example.org/page?a=1" << QString() << false;
        // Local paths reach the opener as file URLs, while the web address above is passed on
        // unchanged.
        QTest::newRow("folder") << home(QStringLiteral("folder")) << true << 0
                                << ("file://" + home(QStringLiteral("folder"))) << QString() << false;
        QTest::newRow("document") << home(QStringLiteral("file.txt")) << true << 0
                                  << ("file://" + home(QStringLiteral("file.txt"))) << QString() << false;
        QTest::newRow("program started") << home(QStringLiteral("tool.sh")) << true << 0 << QString()
                                         << home(QStringLiteral("tool.sh")) << false;
        // Gives the same code 2 as a path that is too long, but without a message, so the code
        // alone does not tell a caller which of the two happened.
        QTest::newRow("desktop fails") << home(QStringLiteral("file.txt")) << false << 2
                                       << ("file://" + home(QStringLiteral("file.txt"))) << QString() << false;
    }
    void shellOpen()
    {
        QFETCH(QString, path);
        QFETCH(bool, openerSucceeds);
        QFETCH(int, result);
        QFETCH(QString, opened);
        QFETCH(QString, started);
        QFETCH(bool, refused);
        touch(home(QStringLiteral("tool.sh")));
        // The execute bit is what sets this file apart from "file.txt": it makes ShellOpen start
        // the file instead of opening it as a document.
        QFile::setPermissions(home(QStringLiteral("tool.sh")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        ScriptedDialogService dialogs;
        test::RecordingOpener opener;
        opener.succeed = openerSucceeds;
        const int code = ShellOpen(nullptr, path);
        // Success is any value above 32, the convention of the Windows ShellExecute call, so no
        // exact number is tested.
        if (result == 0)
            QVERIFY(code > 32);
        else
            QCOMPARE(code, result);
        QCOMPARE(opener.opened, opened.isEmpty() ? QStringList() : QStringList{opened});
        QCOMPARE(opener.started, started.isEmpty() ? QStringList() : QStringList{started});
        // A program is started in the folder it lies in: for tool.sh that is the home folder.
        if (!started.isEmpty())
            QCOMPARE(opener.startedIn, QStringList{home()});
        QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Message), refused ? 1 : 0);
        if (refused) {
            const auto &box = dialogs.shown().front();
            QCOMPARE(box.caption, QStringLiteral("Information"));
            QCOMPARE(box.icon, DialogIcon::Information);
            QCOMPARE(box.text, QStringLiteral("The path to the file is too long, please ensure the path is less "
                                              "than 255 characters."));
        }
    }

    void perUserTempFolder()
    {
        QTemporaryDir scratch;
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray oldTmp = qgetenv("TMPDIR");

        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(scratch.path()));
        // The runtime folder is used as it is, with a separator added and no folder of its own
        // below it.
        QCOMPARE(PerUserTempFolder(), scratch.path() + QLatin1Char('/'));

        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(scratch.path()));
        // Without a runtime folder the routine makes one below TMPDIR, named after the user id:
        // for id 1000 that is "qvzip-1000/".
        const QString made = PerUserTempFolder();
        QCOMPARE(made, scratch.filePath(QStringLiteral("qvzip-%1/").arg(::getuid())));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(made).constData(), &st), 0);
        // No bits for group or others, since the place for temporary files may be shared by
        // several users.
        QCOMPARE(int(st.st_mode & 0777), 0700);

        // A folder others can enter is not used.
        ::chmod(QFile::encodeName(made).constData(), 0777);
        QString error;
        // The result is empty and the error is filled in. The routine does not quietly tighten the
        // existing folder, so callers must check for an empty path.
        QCOMPARE(PerUserTempFolder(&error), QString());
        QVERIFY(!error.isEmpty());

        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        // qgetenv also returns an empty array for a variable that was not set, so that case is
        // turned back into unset.
        if (oldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
    }
    // A box with a one-word text is still as wide as its title, so the title bar does
    // not cut it.
    void messageBoxKeepsItsTitleWhole()
    {
        const QString title = QStringLiteral("Quorvane Free Fardelkit");
        QMessageBox box(QMessageBox::Information, title, QStringLiteral("OK?"), QMessageBox::Ok);
        // Measured before the call, so the last check can show that the call itself widened the
        // box.
        const int before = box.sizeHint().width();
        KeepTitleWhole(box);
        // Bold letters run wider than regular ones, so the title is measured the way a title bar
        // with a bold font would need it.
        QFont bold = box.font();
        bold.setBold(true);
        QVERIFY(box.sizeHint().width() > QFontMetrics(bold).horizontalAdvance(title));
        QVERIFY(box.sizeHint().width() > before);
    }
};

int main(int argc, char **argv)
{
    // A full QApplication is needed because the last test builds a QMessageBox, which is a widget.
    // The display name is set before any test runs and is the same text that the empty-path row of
    // ensureFolderExists expects as a caption.
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvane Free Fardelkit"));
    TestSharedRoutines test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sharedroutines.moc"
