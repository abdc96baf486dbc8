/*
 * Copies the script named by QVZIP_REASSOC_SCRIPT into a temporary folder, runs it with /bin/sh in
 * an environment made for the test, and reads back what it wrote. The registers test puts a stub
 * program and an icon beside the script and checks the desktop entry, the installed icon and
 * mimeapps.list. The entry's Exec line is turned back into a plain path by execProgram, so the
 * same comparison works for folder names that need quoting. The last test leaves the program out
 * and expects the script to fail.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The re-association script: a desktop entry for the qvzip next to it, and qvzip as the
// user's default opener of zip files, with and without xdg-mime.
class TestReassoc : public QObject {
    Q_OBJECT
private:
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed content check in the caller.
    static QString read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The file is closed when f goes out of scope, so the script started later finds the whole
    // content. A failed QVERIFY returns from this helper only, not from the test.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Undoes the desktop entry's escaping of a quoted Exec argument.
    static QString execProgram(const QString &entry)
    {
        // The line feed in the separator keeps a key such as TryExec from matching. Without an
        // Exec line the result is empty, and so is the returned program.
        const QString line = entry.section(QStringLiteral("\nExec="), 1).section(QLatin1Char('\n'), 0, 0);
        QString value;
        // The two levels must be undone in this order. A backslash in the folder name stands as
        // four in the file: this pass leaves two and the next leaves one. A dollar sign written as
        // \\$ becomes \$ here and $ below.
        for (int i = 0; i < line.size(); ++i) {  // value level: "\\" is one backslash
            if (line[i] == QLatin1Char('\\') && i + 1 < line.size() && line[i + 1] == QLatin1Char('\\'))
                ++i;
            value += line[i];
        }
        if (!value.startsWith(QLatin1Char('"')) || !value.endsWith(QStringLiteral("\" %F")))
            return {};
        // Five characters are dropped: the opening quote and the four of the ending (quote, space,
        // percent, F). For "/b/qvzip" %F the value has 13 characters, and the 8 from index 1 are
        // /b/qvzip.
        const QString quoted = value.mid(1, value.size() - 5);
        QString program;
        for (int i = 0; i < quoted.size(); ++i) {  // argument level: \" \` \$ \\ and %%
            // Skipping the first character of a pair and adding the second handles both kinds: \"
            // gives a quote and 100%% gives 100%.
            if (quoted[i] == QLatin1Char('\\') && i + 1 < quoted.size())
                ++i;
            else if (quoted[i] == QLatin1Char('%') && i + 1 < quoted.size() && quoted[i + 1] == QLatin1Char('%'))
                ++i;
            program += quoted[i];
        }
        return program;
    }

private slots:
    void registers_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<bool>("withXdgMime");
        QTest::newRow("plain, xdg-mime") << "bin" << true;
        QTest::newRow("plain, no xdg-mime") << "bin" << false;
        // The name holds the characters that need escaping in a quoted Exec argument (quote,
        // dollar, backtick, backslash), as well as a percent sign and spaces. The C++ escapes
        // stand for my "odd" $HOME `x` 100% back\slash.
        QTest::newRow("odd folder name, xdg-mime") << "my \"odd\" $HOME `x` 100% back\\slash" << true;
        QTest::newRow("odd folder name, no xdg-mime") << "my \"odd\" $HOME `x` 100% back\\slash" << false;
    }
    void registers()
    {
        QFETCH(QString, folderName);
        QFETCH(bool, withXdgMime);
        // A machine without xdg-mime fails these rows instead of skipping them.
        if (withXdgMime)
            QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty(), "xdg-mime is not installed");
        QTemporaryDir scratch;
        const QString bin = scratch.filePath(folderName);
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QFile::copy(QStringLiteral(QVZIP_REASSOC_SCRIPT), bin + QStringLiteral("/reassoc")));
        write(bin + QStringLiteral("/qvzip"), "#!/bin/sh\n");
        // A file written through QFile is not executable by itself, so the stub gets the owner's
        // execute bit here.
        QFile::setPermissions(bin + QStringLiteral("/qvzip"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write(bin + QStringLiteral("/qvzip.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");

        const QString home = scratch.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        // An earlier choice for zip files and unrelated entries, which must survive.
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.config")));
        write(home + QStringLiteral("/.config/mimeapps.list"),
              "[Default Applications]\ntext/plain=editor.desktop\napplication/zip=other.desktop;\n"
              "[Added Associations]\nimage/png=viewer.desktop;\n");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        // With both variables gone, the defaults below HOME apply: .local/share and .config, which
        // is where the checks look.
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        // Points at a folder that is never created, so desktop entries installed on the machine
        // play no part. The two removals after it keep the session running the test from steering
        // the result.
        env.insert(QStringLiteral("XDG_DATA_DIRS"), scratch.filePath(QStringLiteral("nodata")));
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.remove(QStringLiteral("DISPLAY"));
        if (!withXdgMime) {
            // Only the plain tools the script needs.
            const QString tools = scratch.filePath(QStringLiteral("tools"));
            QVERIFY(QDir().mkpath(tools));
            // PATH will hold nothing but these links, so xdg-mime cannot be found by name even
            // where it is installed. The shell needs no link because it is started by its full
            // path.
            for (const char *tool : {"sed", "mkdir", "cp", "cat", "mv", "awk", "dirname", "rm"}) {
                const QString found = QStandardPaths::findExecutable(QLatin1String(tool));
                QVERIFY2(!found.isEmpty(), tool);
                QVERIFY(QFile::link(found, tools + QLatin1Char('/') + QLatin1String(tool)));
            }
            env.insert(QStringLiteral("PATH"), tools);
        }
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(QStringLiteral("/bin/sh"), {bin + QStringLiteral("/reassoc")});
        QVERIFY(run.waitForFinished(60000));
        // Finishing in time is not enough: a crashed process has finished too, so the exit status
        // is checked along with the code. The script's error output becomes the failure message.
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
                 qPrintable(QString::fromLocal8Bit(run.readAllStandardError())));

        const QString entry = read(home + QStringLiteral("/.local/share/applications/example.quorvane.qvzip.desktop"));
        QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(entry.contains(QStringLiteral("\nMimeType=application/zip;")));
        QVERIFY(entry.contains(QStringLiteral("\nIcon=qvzip\n")));
        QCOMPARE(execProgram(entry), bin + QStringLiteral("/qvzip"));
        QVERIFY(QFileInfo::exists(home + QStringLiteral("/.local/share/icons/hicolor/scalable/apps/qvzip.svg")));

        const QString list = read(home + QStringLiteral("/.config/mimeapps.list"));
        // Only the start of the value is compared, so the entry may end with or without a
        // semicolon.
        QVERIFY2(list.contains(QStringLiteral("application/zip=example.quorvane.qvzip.desktop")), qPrintable(list));
        QVERIFY(!list.contains(QStringLiteral("application/zip=other.desktop")));
        QVERIFY(list.contains(QStringLiteral("text/plain=editor.desktop")));
        QVERIFY(list.contains(QStringLiteral("image/png=viewer.desktop")));
        if (withXdgMime) {
            QProcess query;
            // The query runs in the same environment as the script, so it reads the mimeapps.list
            // just checked and not that of the user running the test.
            query.setProcessEnvironment(env);
            query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                                     QStringLiteral("application/zip")});
            QVERIFY(query.waitForFinished(60000));
            QCOMPARE(QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed(), QStringLiteral("example.quorvane.qvzip.desktop"));
        }
    }

    void refusesWithoutTheProgram()
    {
        QTemporaryDir scratch;
        // Nothing but the script is copied, so there is no qvzip next to it and it has to end with
        // a non-zero code.
        QVERIFY(QFile::copy(QStringLiteral(QVZIP_REASSOC_SCRIPT), scratch.filePath(QStringLiteral("reassoc"))));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), scratch.path());
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(QStringLiteral("/bin/sh"), {scratch.filePath(QStringLiteral("reassoc"))});
        QVERIFY(run.waitForFinished(60000));
        QVERIFY(run.exitCode() != 0);
        QVERIFY(!QFileInfo::exists(scratch.filePath(QStringLiteral(".local/share/applications/qvzip.desktop"))));
    }
};

QTEST_GUILESS_MAIN(TestReassoc)
#include "tst_reassoc.moc"
