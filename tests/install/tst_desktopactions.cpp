#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// The file managers' "Compress with qvzip" and "Extract with qvzip": the hand-over
// script that writes "ShellEx.dat" and starts the program with "-shellex", and the
// actions reassoc adds for Nautilus, Dolphin and Thunar. A stand-in program records
// how it was started, and the hand-over file is read where qvzip reads it.
class TestDesktopActions : public QObject {
    Q_OBJECT
private:
    static QString read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    static bool write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    static void copyResource(const QString &name, const QString &to)
    {
        QVERIFY2(QFile::copy(QStringLiteral(QVZIP_LINUX_RESOURCES "/") + name, to), qPrintable(name));
    }

    // A program folder like the build tree's: the scripts, the templates and a stand-in
    // qvzip that writes its arguments, one a line, to "started" beside it.
    static QString makeProgramFolder(const QString &path)
    {
        if (!QDir().mkpath(path + QStringLiteral("/actions")))
            return {};
        for (const char *name : {"reassoc", "handover"})
            QFile::copy(QStringLiteral(QVZIP_LINUX_RESOURCES "/") + QLatin1String(name), path + QLatin1Char('/') + QLatin1String(name));
        const QDir templates(QStringLiteral(QVZIP_LINUX_RESOURCES "/actions"));
        for (const QString &name : templates.entryList(QDir::Files))
            QFile::copy(templates.filePath(name), path + QStringLiteral("/actions/") + name);
        write(path + QStringLiteral("/qvzip"),
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/started\"\n");
        QFile::setPermissions(path + QStringLiteral("/qvzip"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                  | QFile::ReadOther | QFile::ExeOther);
        return path;
    }

    // The desktop's MIME tools take seconds a run; their part of reassoc has tests of
    // its own, so here they are stand-ins that do nothing.
    QTemporaryDir m_quietTools;

    QProcessEnvironment environment(const QString &home) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), m_quietTools.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), home + QStringLiteral("/etc-xdg"));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), home + QStringLiteral("/nodata"));
        env.remove(QStringLiteral("DISPLAY"));
        return env;
    }

    static int run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                   const QString &workingFolder = {}, QString *errors = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        if (!workingFolder.isEmpty())
            p.setWorkingDirectory(workingFolder);
        p.start(program, arguments);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return -1;
        if (errors)
            *errors = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitCode();
    }

    // The hand-over file's lines as qvzip splits them (the last end of line closes a line).
    static QStringList handOverLines(const QString &path)
    {
        QString text = read(path);
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text.split(QLatin1Char('\n'));
    }

    // Undoes the desktop entry's quoting of an Exec line that is one quoted argument and
    // a field code.
    static QString execProgram(const QString &line, const QString &fieldCode)
    {
        QString value;
        for (int i = 0; i < line.size(); ++i) {
            if (line[i] == QLatin1Char('\\') && i + 1 < line.size() && line[i + 1] == QLatin1Char('\\'))
                ++i;
            value += line[i];
        }
        const QString tail = QStringLiteral("\" ") + fieldCode;
        if (!value.startsWith(QLatin1Char('"')) || !value.endsWith(tail))
            return {};
        const QString quoted = value.mid(1, value.size() - 1 - tail.size());
        QString program;
        for (int i = 0; i < quoted.size(); ++i) {
            if (quoted[i] == QLatin1Char('\\') && i + 1 < quoted.size())
                ++i;
            else if (quoted[i] == QLatin1Char('%') && i + 1 < quoted.size() && quoted[i + 1] == QLatin1Char('%'))
                ++i;
            program += quoted[i];
        }
        return program;
    }

    // The command of the Thunar action with `id`, "" when there is none.
    static QString ucaCommand(const QString &xml, const QString &id)
    {
        QXmlStreamReader reader(xml);
        QString command, uniqueId;
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement() && reader.name() == QLatin1String("action")) {
                command.clear();
                uniqueId.clear();
            } else if (reader.isStartElement() && reader.name() == QLatin1String("command")) {
                command = reader.readElementText();
            } else if (reader.isStartElement() && reader.name() == QLatin1String("unique-id")) {
                uniqueId = reader.readElementText();
            } else if (reader.isEndElement() && reader.name() == QLatin1String("action") && uniqueId == id) {
                return command;
            }
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        for (const char *tool : {"xdg-mime", "update-desktop-database"}) {
            const QString path = m_quietTools.filePath(QLatin1String(tool));
            QVERIFY(write(path, "#!/bin/sh\nexit 0\n"));
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        }
        QVERIFY(::chmod(QFile::encodeName(m_quietTools.path()).constData(), 0755) == 0);
    }

    void handsOverTheSelection_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QStringList>("lines");
        // One path gets a blank second line, so a lone folder or zip file is zipped
        // like a selection of several rather than taken as qvzip's single argument.
        QTest::newRow("one file") << QStringList{"a.txt"} << QStringList{"@/a.txt", ""};
        QTest::newRow("one folder") << QStringList{"dir"} << QStringList{"@/dir", ""};
        QTest::newRow("one zip file") << QStringList{"b.zip"} << QStringList{"@/b.zip", ""};
        QTest::newRow("several") << QStringList{"a.txt", "dir", "b.zip"} << QStringList{"@/a.txt", "@/dir", "@/b.zip"};
        QTest::newRow("odd names") << QStringList{"it's $HOME.txt", "100% \"x\""}
                                   << QStringList{"@/it's $HOME.txt", "@/100% \"x\""};
    }
    void handsOverTheSelection()
    {
        QFETCH(QStringList, selection);
        QFETCH(QStringList, lines);
        QTemporaryDir scratch;
        const QString bin = makeProgramFolder(scratch.filePath(QStringLiteral("bin")));
        const QString files = scratch.filePath(QStringLiteral("files"));
        QVERIFY(QDir().mkpath(files + QStringLiteral("/dir")));
        for (const QString &name : selection) {
            if (name != QLatin1String("dir"))
                QVERIFY(write(files + QLatin1Char('/') + name, "x"));
        }
        // Relative paths count from the caller's folder.
        QString errors;
        QCOMPARE(run(QStringLiteral("/bin/sh"), QStringList{bin + QStringLiteral("/handover")} + selection,
                     environment(scratch.filePath(QStringLiteral("home"))), files, &errors),
                 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        lines.replaceInStrings(QStringLiteral("@"), files);
        QCOMPARE(handOverLines(bin + QStringLiteral("/ShellEx.dat")), lines);
        QCOMPARE(read(bin + QStringLiteral("/started")), QStringLiteral("-shellex\n"));
    }

    // A program folder this user may not write to (an installed one): the hand-over
    // file goes to the per-user data folder, where qvzip then reads it.
    void handsOverThroughTheDataFolder()
    {
        QTemporaryDir scratch;
        QVERIFY(::chmod(QFile::encodeName(scratch.path()).constData(), 0755) == 0);
        const QString bin = makeProgramFolder(scratch.filePath(QStringLiteral("bin")));
        const QString home = scratch.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        QFile::remove(bin + QStringLiteral("/qvzip"));  // the stand-in records in the home folder instead
        QVERIFY(write(bin + QStringLiteral("/qvzip"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/started\"\n"));
        QVERIFY(::chmod(QFile::encodeName(bin + QStringLiteral("/qvzip")).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(bin + QStringLiteral("/handover")).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(bin).constData(), 0555) == 0);
        QString program = QStringLiteral("/bin/sh");
        QStringList arguments{bin + QStringLiteral("/handover"), QStringLiteral("/etc/hostname"), QStringLiteral("/etc")};
        if (::getuid() == 0) {
            // The superuser may write anywhere: the script runs as nobody instead.
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            QVERIFY2(!setpriv.isEmpty(), "setpriv is not installed");
            QVERIFY(::chown(QFile::encodeName(home).constData(), 65534, 65534) == 0);
            arguments.prepend(program);
            arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups")} + arguments;
            program = setpriv;
        }
        QString errors;
        QCOMPARE(run(program, arguments, environment(home), scratch.path(), &errors), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QVERIFY(!QFileInfo::exists(bin + QStringLiteral("/ShellEx.dat")));
        QCOMPARE(handOverLines(home + QStringLiteral("/.local/share/Quorvane Software/qvzip/ShellEx.dat")),
                 (QStringList{QStringLiteral("/etc/hostname"), QStringLiteral("/etc")}));
        QCOMPARE(read(home + QStringLiteral("/started")), QStringLiteral("-shellex\n"));
        // The folder also keeps the user's key: only its owner may enter.
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(home + QStringLiteral("/.local/share/Quorvane Software/qvzip")).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        ::chmod(QFile::encodeName(bin).constData(), 0755);
    }

    // A line break would split a path into two lines of the hand-over file.
    void refusesLineBreaks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("line feed") << "a\nb";
        QTest::newRow("carriage return") << "a\rb";
    }
    void refusesLineBreaks()
    {
        QFETCH(QString, name);
        QTemporaryDir scratch;
        const QString bin = makeProgramFolder(scratch.filePath(QStringLiteral("bin")));
        QCOMPARE(run(QStringLiteral("/bin/sh"), {bin + QStringLiteral("/handover"), scratch.filePath(name)},
                     environment(scratch.path())) == 0,
                 false);
        QVERIFY(!QFileInfo::exists(bin + QStringLiteral("/started")));
        QVERIFY(!QFileInfo::exists(bin + QStringLiteral("/ShellEx.dat")));
    }

    // reassoc adds the actions to the file managers in use (here: their folders exist),
    // naming this program folder however odd its name; a second run changes nothing.
    void addsTheActions_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("plain") << "bin";
        QTest::newRow("odd") << "it's \"odd\" $HOME `x` 100% & <b> back\\slash";
    }
    void addsTheActions()
    {
        QFETCH(QString, folderName);
        QTemporaryDir scratch;
        const QString bin = makeProgramFolder(scratch.filePath(folderName));
        const QString home = scratch.filePath(QStringLiteral("home"));
        const QString scripts = home + QStringLiteral("/.local/share/nautilus/scripts");
        const QString menus = home + QStringLiteral("/.local/share/kio/servicemenus");
        const QString thunar = home + QStringLiteral("/.config/Thunar");
        for (const QString &folder : {scripts, menus, thunar})
            QVERIFY(QDir().mkpath(folder));
        QVERIFY(write(thunar + QStringLiteral("/uca.xml"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<!-- kept -->\n<action>\n"
                      "\t<icon>utilities-terminal</icon>\n\t<name>Open Terminal Here</name>\n"
                      "\t<unique-id>1234-1</unique-id>\n\t<command>exo-open --working-directory %f</command>\n"
                      "\t<patterns>*</patterns>\n\t<directories/>\n</action>\n</actions>\n"));
        for (int pass = 0; pass < 2; ++pass) {
            QString errors;
            QCOMPARE(run(QStringLiteral("/bin/sh"), {bin + QStringLiteral("/reassoc")}, environment(home), {}, &errors), 0);
            QVERIFY2(errors.isEmpty(), qPrintable(errors));
        }

        // Dolphin: valid entries whose Exec names the hand-over script and the program.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate is not installed");
        const struct { const char *menu; const char *target; const char *field; } expected[] = {
            {"qvzip-compress.desktop", "handover", "%F"}, {"qvzip-extract.desktop", "qvzip", "%f"}};
        for (const auto &e : expected) {
            const QString path = menus + QLatin1Char('/') + QLatin1String(e.menu);
            QVERIFY(QFileInfo(path).isExecutable());
            QString output;
            QCOMPARE(run(validator, {path}, QProcessEnvironment::systemEnvironment(), {}, &output), 0);
            const QString text = read(path);
            const QRegularExpression exec(QStringLiteral("\nExec=([^\n]*)"));
            auto it = exec.globalMatch(text);
            int seen = 0;
            while (it.hasNext()) {
                QCOMPARE(execProgram(it.next().captured(1), QLatin1String(e.field)),
                         bin + QLatin1Char('/') + QLatin1String(e.target));
                ++seen;
            }
            QCOMPARE(seen, 2);
        }

        // Nautilus: the compress script hands over what it is given.
        const QString compress = scripts + QStringLiteral("/Compress with qvzip");
        QVERIFY(QFileInfo(compress).isExecutable());
        QVERIFY(QFileInfo(scripts + QStringLiteral("/Extract with qvzip")).isExecutable());
        QCOMPARE(run(compress, {QStringLiteral("/etc/hostname"), QStringLiteral("/etc")}, environment(home)), 0);
        QCOMPARE(handOverLines(bin + QStringLiteral("/ShellEx.dat")),
                 (QStringList{QStringLiteral("/etc/hostname"), QStringLiteral("/etc")}));
        QCOMPARE(read(bin + QStringLiteral("/started")), QStringLiteral("-shellex\n"));

        // Thunar: the user's action and comment kept, ours once each; its command, run
        // the way Thunar runs it, starts the program on the archive.
        const QString uca = read(thunar + QStringLiteral("/uca.xml"));
        QVERIFY(uca.contains(QStringLiteral("<!-- kept -->")));
        QCOMPARE(uca.count(QStringLiteral("<unique-id>1234-1</unique-id>")), 1);
        QCOMPARE(uca.count(QStringLiteral("<unique-id>qvzip-compress</unique-id>")), 1);
        QCOMPARE(uca.count(QStringLiteral("<unique-id>qvzip-extract</unique-id>")), 1);
        QVERIFY(!QFileInfo::exists(thunar + QStringLiteral("/qvzip-actions.xml")));
        const QString command = ucaCommand(uca, QStringLiteral("qvzip-extract"));
        QVERIFY(command.endsWith(QStringLiteral(" %f")));
        QFile::remove(bin + QStringLiteral("/started"));
        const QString archive = scratch.filePath(QStringLiteral("it's.zip"));
        QString line = command;
        line.replace(QStringLiteral("%f"), QStringLiteral("'") + QString(archive).replace(QStringLiteral("'"), QStringLiteral("'\\''"))
                                               + QStringLiteral("'"));
        QCOMPARE(run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line}, environment(home)), 0);
        QCOMPARE(read(bin + QStringLiteral("/started")), archive + QLatin1Char('\n'));
    }

    // Without a file of the user's, Thunar reads the system's: that is what the user's
    // new file starts from.
    void thunarStartsFromTheSystemActions()
    {
        QTemporaryDir scratch;
        const QString bin = makeProgramFolder(scratch.filePath(QStringLiteral("bin")));
        const QString home = scratch.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.config/Thunar")));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/etc-xdg/Thunar")));
        QVERIFY(write(home + QStringLiteral("/etc-xdg/Thunar/uca.xml"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions><action><name>System</name>"
                      "<unique-id>1-1</unique-id><command>true</command></action></actions>\n"));
        QCOMPARE(run(QStringLiteral("/bin/sh"), {bin + QStringLiteral("/reassoc")}, environment(home)), 0);
        const QString uca = read(home + QStringLiteral("/.config/Thunar/uca.xml"));
        QVERIFY(uca.contains(QStringLiteral("<unique-id>1-1</unique-id>")));
        QVERIFY(!ucaCommand(uca, QStringLiteral("qvzip-compress")).isEmpty());
    }

    // A file of the user's that is not a list of actions is not touched; qvzip's actions
    // are written beside it and reassoc says so.
    void leavesAnUnreadableThunarFileAlone()
    {
        QTemporaryDir scratch;
        const QString bin = makeProgramFolder(scratch.filePath(QStringLiteral("bin")));
        const QString home = scratch.filePath(QStringLiteral("home"));
        const QString thunar = home + QStringLiteral("/.config/Thunar");
        QVERIFY(QDir().mkpath(thunar));
        const QByteArray broken = "<actions><action><name>half";
        QVERIFY(write(thunar + QStringLiteral("/uca.xml"), broken));
        QString errors;
        QCOMPARE(run(QStringLiteral("/bin/sh"), {bin + QStringLiteral("/reassoc")}, environment(home), {}, &errors), 0);
        QVERIFY2(errors.contains(QStringLiteral("qvzip-actions.xml")), qPrintable(errors));
        QCOMPARE(read(thunar + QStringLiteral("/uca.xml")).toUtf8(), broken);
        QVERIFY(!ucaCommand(read(thunar + QStringLiteral("/qvzip-actions.xml")), QStringLiteral("qvzip-extract")).isEmpty());
    }

    // The entry an earlier qvzip wrote under the bare name "qvzip.desktop" goes, so the
    // menu does not show the program twice; another program's entry of that name stays.
    void replacesTheEarlierEntry_data()
    {
        QTest::addColumn<QByteArray>("earlier");
        QTest::addColumn<bool>("kept");
        QTest::newRow("qvzip's") << QByteArray("[Desktop Entry]\nName=Quorvane Free Fardelkit\nExec=qvzip %F\n") << false;
        QTest::newRow("another's") << QByteArray("[Desktop Entry]\nName=Quick Viewer Zip\nExec=qvz %F\n") << true;
    }
    void replacesTheEarlierEntry()
    {
        QFETCH(QByteArray, earlier);
        QFETCH(bool, kept);
        QTemporaryDir scratch;
        const QString bin = makeProgramFolder(scratch.filePath(QStringLiteral("bin")));
        const QString apps = scratch.filePath(QStringLiteral("home/.local/share/applications"));
        QVERIFY(QDir().mkpath(apps));
        QVERIFY(write(apps + QStringLiteral("/qvzip.desktop"), earlier));
        QCOMPARE(run(QStringLiteral("/bin/sh"), {bin + QStringLiteral("/reassoc")},
                     environment(scratch.filePath(QStringLiteral("home")))),
                 0);
        QCOMPARE(QFileInfo::exists(apps + QStringLiteral("/qvzip.desktop")), kept);
        QVERIFY(QFileInfo::exists(apps + QStringLiteral("/example.quorvane.qvzip.desktop")));
    }

    // A desktop without these file managers gets none of their files.
    void addsNothingForFileManagersNotInUse()
    {
        QTemporaryDir scratch;
        const QString bin = makeProgramFolder(scratch.filePath(QStringLiteral("bin")));
        const QString home = scratch.filePath(QStringLiteral("home"));
        QProcessEnvironment env = environment(home);
        // Only the tools the script needs, none of the file managers.
        const QString tools = scratch.filePath(QStringLiteral("tools"));
        QVERIFY(QDir().mkpath(tools));
        for (const char *tool : {"sed", "mkdir", "cp", "cat", "mv", "awk", "dirname", "rm", "chmod", "tr", "python3"}) {
            const QString found = QStandardPaths::findExecutable(QLatin1String(tool));
            QVERIFY2(!found.isEmpty(), tool);
            QVERIFY(QFile::link(found, tools + QLatin1Char('/') + QLatin1String(tool)));
        }
        env.insert(QStringLiteral("PATH"), tools);
        QCOMPARE(run(QStringLiteral("/bin/sh"), {bin + QStringLiteral("/reassoc")}, env), 0);
        QVERIFY(QFileInfo::exists(home + QStringLiteral("/.local/share/applications/example.quorvane.qvzip.desktop")));
        for (const char *folder : {"/.local/share/nautilus", "/.local/share/kio", "/.config/Thunar"})
            QVERIFY2(!QFileInfo::exists(home + QLatin1String(folder)), folder);
    }
};

QTEST_GUILESS_MAIN(TestDesktopActions)
#include "tst_desktopactions.moc"
