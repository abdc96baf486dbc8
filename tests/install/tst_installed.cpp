/*
 * Installs the build once into a temporary folder and then checks the tree that results: the files
 * and their modes, the links of the program, the desktop files, and how the program and the probe
 * behave when run from there. initTestCase must succeed first, as it sets the root from which the
 * other tests take their paths. The tests share that one tree, so whoever changes it, by copying
 * the probe into bin/ or closing a folder to writing, puts it back before checking results.
 * Outside programs go through run(), whose exit code and merged output the tests judge; only the
 * start of the program itself is handled apart.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// `cmake --install` into a scratch folder, as a package build does: the program in
// bin/, its libraries, stub and scripts in the private folder it finds from there, and
// the desktop's files (entry, metadata, icons, Dolphin's service menus), which the
// desktop's own checkers must accept.
class TestInstalled : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object and is deleted with it, so nothing is installed outside it.
    QTemporaryDir m_dest;
    QString m_root;  // the installed /usr

    // Takes a path relative to the prefix, without a leading slash: "bin/qvzip" becomes m_dest's
    // path plus "/usr/bin/qvzip". Before initTestCase has set m_root the same call would give
    // "/bin/qvzip" on the real system.
    QString installed(const QString &path) const { return m_root + QLatin1Char('/') + path; }

    // A file that cannot be opened reads as "", just like an empty one. A check that some text is
    // absent therefore proves nothing unless another check shows that the file had content.
    static QString read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Runs a program to its end; the exit code, or -1 when it could not start.
    static int run(const QString &program, const QStringList &arguments, QString *output = nullptr,
                   const QString &workingFolder = {}, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        // Error output is merged in, so failure messages show it; a test that compares the output
        // exactly also requires that the tool wrote no warnings.
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (!workingFolder.isEmpty())
            p.setWorkingDirectory(workingFolder);
        p.start(program, arguments);
        // A run of over 60 seconds or a crash also ends in -1, and then the caller's output string
        // is left as it was.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return -1;
        if (output)
            *output = QString::fromLocal8Bit(p.readAll());
        return p.exitCode();
    }

    // Finds a program on the PATH. A missing one gives "" and a warning, which does not fail a
    // test by itself, so callers check for an empty result before running it.
    static QString tool(const char *name)
    {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (found.isEmpty())
            qWarning("%s is not installed", name);
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dest.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // DESTDIR is put in front of the prefix only when files are copied: the program lands in
        // m_dest's usr/bin, while the prefix itself stays /usr. That is why the service menus are
        // later expected to name /usr paths and not the scratch folder.
        env.insert(QStringLiteral("DESTDIR"), m_dest.path());
        QString output;
        const int code = run(QStringLiteral(QVZIP_CMAKE),
                             {QStringLiteral("--install"), QStringLiteral(QVZIP_BUILD_DIR), QStringLiteral("--prefix"),
                              QStringLiteral("/usr")},
                             &output, {}, env);
        // When this fails Qt Test runs none of the tests, so they never see an empty m_root.
        QVERIFY2(code == 0, qPrintable(output));
        m_root = m_dest.filePath(QStringLiteral("usr"));
    }

    void installedFiles_data()
    {
        QTest::addColumn<QString>("path");
        // Compared both ways: a file marked false fails if it is installed with an execute
        // permission.
        QTest::addColumn<bool>("executable");
        QTest::newRow("program") << "bin/qvzip" << true;
        QTest::newRow("zip library") << "lib/qvzip/libzipdll.so" << false;
        QTest::newRow("unzip library") << "lib/qvzip/libunzdll.so" << false;
        QTest::newRow("stub") << "lib/qvzip/ZipSFX.bin" << true;
        QTest::newRow("reassoc") << "lib/qvzip/reassoc" << true;
        QTest::newRow("hand-over script") << "lib/qvzip/handover" << true;
        QTest::newRow("Thunar merger") << "lib/qvzip/actions/merge-uca.py" << false;
        QTest::newRow("Thunar actions") << "lib/qvzip/actions/thunar-uca.xml.in" << false;
        QTest::newRow("Nautilus compress") << "lib/qvzip/actions/nautilus-compress.in" << false;
        QTest::newRow("desktop entry") << "share/applications/example.quorvane.qvzip.desktop" << false;
        QTest::newRow("metainfo") << "share/metainfo/example.quorvane.qvzip.metainfo.xml" << false;
        QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/qvzip.svg" << false;
        QTest::newRow("Dolphin compress") << "share/kio/servicemenus/qvzip-compress.desktop" << false;
        QTest::newRow("Dolphin extract") << "share/kio/servicemenus/qvzip-extract.desktop" << false;
        QTest::newRow("manual page") << "share/man/man1/qvzip.1.gz" << false;
        QTest::newRow("copyright") << "share/doc/qvzip/copyright" << false;
        QTest::newRow("change log") << "share/doc/qvzip/changelog.gz" << false;
    }
    void installedFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo info(installed(path));
        QVERIFY2(info.isFile(), qPrintable(path));
        QCOMPARE(info.isExecutable(), executable);
        // isFile() follows links, so a link to a regular file elsewhere would pass the check
        // above; the installed file must be the file itself.
        QVERIFY(!info.isSymLink());
    }

    // Nothing for the build tree's program folder lands in bin/.
    void binHoldsOnlyTheProgram()
    {
        // The probe that later tests copy into bin/ would show up in this list, which is one
        // reason they remove it again.
        QCOMPARE(QDir(installed(QStringLiteral("bin"))).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("qvzip")});
    }

    void iconSizes_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }
    void iconSizes()
    {
        QFETCH(int, size);
        // Both %1 marks take the same number, so 16 gives "16x16/apps/qvzip.png".
        QImageReader reader(installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/qvzip.png").arg(size)));
        QCOMPARE(reader.format(), QByteArray("png"));
        // The folder name promises the size, so an image scaled wrongly or put in another size's
        // folder fails here.
        QCOMPARE(reader.size(), QSize(size, size));
    }

    // A copy of the probe beside the installed program zips and makes a self-extracting
    // file from an empty working folder with no library path set: only the private
    // folder, found from the program's place, has the libraries and the stub.
    void programFolderIsThePrivateFolder()
    {
        const QString probe = installed(QStringLiteral("bin/installed_probe"));
        // copy() keeps the permissions, so the probe can be run, and it refuses to overwrite, so a
        // probe left behind by another test would fail this line.
        QVERIFY(QFile::copy(QStringLiteral(QVZIP_PROBE), probe));
        QTemporaryDir work;
        QFile data(work.filePath(QStringLiteral("notes.txt")));
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write(QByteArray("installed qvzip\n").repeated(500));
        // Closing writes out the buffered 8000 bytes (16 times 500) before the probe reads the
        // file.
        data.close();
        const QString archive = work.filePath(QStringLiteral("made.zip"));
        QTemporaryDir empty;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        QString output;
        const int code = run(probe, {archive, data.fileName()}, &output, empty.path(), env);
        // Removed before the first check on the result, because a failed check returns from the
        // test at once.
        QFile::remove(probe);
        QVERIFY2(code == 0, qPrintable(output));
        // cleanPath() leaves no slash at the end, but the probe prints one; with the line end
        // added, a folder further down would not match.
        QVERIFY2(output.contains(QStringLiteral("folder=") + QDir::cleanPath(installed(QStringLiteral("lib/qvzip")))
                                 + QStringLiteral("/\n")),
                 qPrintable(output));

        // The self-extracting program takes the archive's place; unzip reads past the stub.
        QVERIFY(!QFileInfo::exists(archive));
        const QString sfx = work.filePath(QStringLiteral("made.exe"));
        QFile program(sfx);
        QVERIFY(program.open(QIODevice::ReadOnly));
        // The literal is split because E is a hexadecimal digit: written as one, the escape would
        // run on into it.
        QCOMPARE(program.read(4), QByteArray("\x7f" "ELF"));
        QVERIFY(QFileInfo(sfx).isExecutable());
        const QString unzip = tool("unzip");
        QVERIFY(!unzip.isEmpty());
        QString listing;
        // -Z1 prints only the stored names, one a line. The probe was given a full path, so this
        // also shows that the folder was not stored.
        QCOMPARE(run(unzip, {QStringLiteral("-Z1"), sfx}, &listing), 0);
        QCOMPARE(listing.trimmed(), QStringLiteral("notes.txt"));
        // -t unpacks the entry in memory and checks its checksum, which the listing alone does not
        // do.
        QString tested;
        QVERIFY2(run(unzip, {QStringLiteral("-tq"), sfx}, &tested) == 0, qPrintable(tested));
    }

    // "-shellex" reads the hand-over file from the program folder while this user may
    // write there, else from the per-user data folder, where the hand-over script puts it.
    void handOverFileFollowsTheWritableFolder_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("writable private folder") << true;
        QTest::newRow("read-only private folder") << false;
    }
    void handOverFileFollowsTheWritableFolder()
    {
        QFETCH(bool, writable);
        const QString probe = installed(QStringLiteral("bin/installed_probe"));
        QVERIFY(QFile::copy(QStringLiteral(QVZIP_PROBE), probe));
        const QString privateFolder = QDir::cleanPath(installed(QStringLiteral("lib/qvzip")));
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        // With this unset the per-user data folder follows HOME, which points into the scratch
        // folder.
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        QString program = probe;
        QStringList arguments{QStringLiteral("--handover")};
        if (!writable) {
            QVERIFY(::chmod(QFile::encodeName(privateFolder).constData(), 0555) == 0);
            if (::getuid() == 0) {
                // The superuser may write anywhere: the probe runs as nobody instead.
                const QString setpriv = tool("setpriv");
                QVERIFY(!setpriv.isEmpty());
                // A temporary folder is open to its owner only, so without this the other user
                // could not reach the probe inside it.
                QVERIFY(::chmod(QFile::encodeName(m_dest.path()).constData(), 0755) == 0);
                QVERIFY(::chown(QFile::encodeName(home.path()).constData(), 65534, 65534) == 0);
                // setpriv replaces itself with the probe and keeps the environment, so HOME still
                // applies and the exit code is the probe's.
                arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                        QStringLiteral("--clear-groups"), probe} + arguments;
                program = setpriv;
            }
        }
        QString output;
        // The result is kept and the checks wait until the folder is writable again and the probe
        // is gone; otherwise a failure would spoil later tests and could keep the scratch folder
        // from being deleted.
        const int code = run(program, arguments, &output, {}, env);
        ::chmod(QFile::encodeName(privateFolder).constData(), 0755);
        QFile::remove(probe);
        QVERIFY2(code == 0, qPrintable(output));
        const QString expected = writable ? privateFolder + QStringLiteral("/ShellEx.dat")
                                          : home.path() + QStringLiteral("/.local/share/Quorvane Software/qvzip/ShellEx.dat");
        // The output ends with a line break, so the last field is empty and the one before it is
        // the last line: "warning\n/x/ShellEx.dat\n" gives "/x/ShellEx.dat". Anything printed
        // earlier is ignored.
        QCOMPARE(output.section(QLatin1Char('\n'), -2, -2), expected);
    }

    // The installed program resolves every library it links and carries no run path
    // into the build tree.
    void programLinksWithoutTheBuildTree()
    {
        const QString program = installed(QStringLiteral("bin/qvzip"));
        const QString ldd = tool("ldd");
        const QString readelf = tool("readelf");
        QVERIFY(!ldd.isEmpty() && !readelf.isEmpty());
        QString libraries;
        QCOMPARE(run(ldd, {program}, &libraries), 0);
        // ldd names an unresolved library in its text, so the exit code alone is not relied on.
        QVERIFY2(!libraries.contains(QStringLiteral("not found")), qPrintable(libraries));
        QVERIFY2(!libraries.contains(QStringLiteral(QVZIP_BUILD_DIR)), qPrintable(libraries));
        QString dynamic;
        QCOMPARE(run(readelf, {QStringLiteral("-d"), program}, &dynamic), 0);
        // Both names are needed, since "RUNPATH" does not contain "RPATH". Any run path fails, not
        // just one into the build tree.
        QVERIFY2(!dynamic.contains(QStringLiteral("RPATH")) && !dynamic.contains(QStringLiteral("RUNPATH")),
                 qPrintable(dynamic));
    }

    // The installed program starts and keeps running with an archive to show (a
    // missing library or plugin would end it at once); it is stopped afterwards.
    void programStarts()
    {
        QTemporaryDir work;
        QFile archive(work.filePath(QStringLiteral("empty.zip")));
        QVERIFY(archive.open(QIODevice::WriteOnly));
        // The smallest valid zip file: a 22-byte end record, the 4-byte signature and 18 zero
        // bytes that give no entries and no comment.
        archive.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        archive.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets the program open its window without a display; the two folders below keep it away
        // from the user's own settings and data.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), work.filePath(QStringLiteral("data")));
        // run() is no use here, as it waits for the end and would report a program that keeps
        // running as -1.
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(installed(QStringLiteral("bin/qvzip")), {archive.fileName()});
        QVERIFY(p.waitForStarted(10000));
        // Here a timeout is the good outcome: false means the program was still alive after three
        // seconds.
        const bool ended = p.waitForFinished(3000);
        const QString output = QString::fromLocal8Bit(p.readAll());
        if (!ended) {
            p.kill();
            // Waits for the killed process to be gone before its archive and folders are deleted.
            p.waitForFinished(10000);
        }
        QVERIFY2(!ended, qPrintable(output));
    }

    // Dolphin's menus name the installed hand-over script and program.
    void serviceMenusNameTheInstalledFiles_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("exec");
        QTest::newRow("compress") << "qvzip-compress.desktop" << "Exec=\"/usr/lib/qvzip/handover\" %F\n";
        QTest::newRow("extract") << "qvzip-extract.desktop" << "Exec=\"/usr/bin/qvzip\" %f\n";
    }
    void serviceMenusNameTheInstalledFiles()
    {
        QFETCH(QString, menu);
        QFETCH(QString, exec);
        const QString text = read(installed(QStringLiteral("share/kio/servicemenus/") + menu));
        QCOMPARE(text.count(exec), 2);  // the entry's own Exec and its action's
        // CMake templates mark their placeholders with @, so one left in the text would be a name
        // that was not filled in. The count above has already shown that the file was read.
        QVERIFY(!text.contains(QLatin1Char('@')));
    }

    void desktopFilesValidate_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("desktop entry") << "share/applications/example.quorvane.qvzip.desktop";
        QTest::newRow("Dolphin compress") << "share/kio/servicemenus/qvzip-compress.desktop";
        QTest::newRow("Dolphin extract") << "share/kio/servicemenus/qvzip-extract.desktop";
    }
    void desktopFilesValidate()
    {
        QFETCH(QString, path);
        const QString validator = tool("desktop-file-validate");
        QVERIFY(!validator.isEmpty());
        QString output;
        QVERIFY2(run(validator, {installed(path)}, &output) == 0, qPrintable(output));
        // Warnings and hints are accepted; only the word "error" in the output fails.
        QVERIFY2(!output.contains(QStringLiteral("error")), qPrintable(output));
    }

    void metainfoValidates()
    {
        const QString appstream = tool("appstreamcli");
        QVERIFY(!appstream.isEmpty());
        QString output;
        const QString metainfo = installed(QStringLiteral("share/metainfo/example.quorvane.qvzip.metainfo.xml"));
        // --no-net keeps the result independent of the network, so web addresses in the metadata
        // are not tried.
        QVERIFY2(run(appstream, {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo}, &output) == 0,
                 qPrintable(output));
        // The metadata names the desktop entry by the file name it is installed under.
        const QString text = read(metainfo);
        QVERIFY(text.contains(QStringLiteral("<id>example.quorvane.qvzip</id>")));
        QVERIFY(text.contains(QStringLiteral("<launchable type=\"desktop-id\">example.quorvane.qvzip.desktop</launchable>")));
    }

    void desktopEntryOpensZipFiles()
    {
        const QString entry = read(installed(QStringLiteral("share/applications/example.quorvane.qvzip.desktop")));
        // The line breaks on both sides make each of these match a whole line, so a longer value
        // or a key that merely ends in "Exec" does not count.
        QVERIFY(entry.contains(QStringLiteral("\nExec=qvzip %F\n")));
        QVERIFY(entry.contains(QStringLiteral("\nMimeType=application/zip;application/x-zip-compressed;\n")));
        QVERIFY(entry.contains(QStringLiteral("\nIcon=qvzip\n")));
    }
};

// Runs without a GUI application object, so the tests need no display of their own.
QTEST_GUILESS_MAIN(TestInstalled)
#include "tst_installed.moc"
