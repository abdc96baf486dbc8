/*
 * Runs the file search on a small real folder tree that is built once, and checks name matching,
 * the order of folders and entries, skipping, stopping and error texts. The search helper turns
 * the callbacks of one run into lists, which the tests compare. Later tests only read the tree, so
 * they do not depend on each other; the one that changes the current folder puts it back.
 */
#include "FindFile.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using qvzip::TFindFile;

class TestFindFile : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_root;

    QString at(const QString &rel) const { return m_root.filePath(rel); }
    // Makes an empty file; its folder must exist already. A failing check returns from this helper
    // only, but is still recorded against the running test.
    void touch(const QString &rel)
    {
        QFile f(at(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    struct Run {
        QStringList events;  // "D <folder>" or "F <folder>|<name>"
        QStringList found;   // full paths
        QStringList folders;
    };
    // Runs one search and returns what it reported. A refused location or pattern gives an empty
    // Run. The onFound hook is called after the entry is recorded, so the hook's count includes
    // the current entry.
    Run search(const QString &location, const QString &pattern, bool subfolders,
               std::function<void(TFindFile &, Run &)> onFound = {}, const QStringList &skip = {})
    {
        TFindFile find;
        Run run;
        find.Subfolders = subfolders;
        if (!find.setLocation(location) || !find.setFilename(pattern))
            return run;
        find.OnNewFolder = [&](TFindFile *, const QString &folder, bool &ignore) {
            run.events << QStringLiteral("D ") + folder;
            run.folders << folder;
            // The folder is recorded before it is refused, so a skipped folder still appears in
            // folders while its contents do not.
            ignore = skip.contains(folder);
        };
        find.OnFound = [&](TFindFile *sender, const QString &folder, const QFileInfo &entry) {
            run.events << QStringLiteral("F ") + folder + QLatin1Char('|') + entry.fileName();
            run.found << folder + QLatin1Char('/') + entry.fileName();
            if (onFound)
                onFound(*sender, run);
        };
        find.Execute();
        return run;
    }
    // For comparisons where the order of entries within a folder does not matter.
    static QSet<QString> asSet(const QStringList &l) { return QSet<QString>(l.begin(), l.end()); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QDir root(m_root.path());
        // mkpath makes missing parents too, so sub1 needs no entry. The folder named folder.zip
        // matches the search pattern by name but must not be reported as a file.
        for (const char *d : {"sub1/deeper", "sub1/.x", "sub2", "folder.zip"})
            QVERIFY(root.mkpath(QLatin1String(d)));
        for (const char *f : {"a.zip", "b.txt", ".hidden.zip", "C.ZIP", "report.zip", "report.txt", "report",
                              "sub1/d.zip", "sub1/.x/e.zip", "sub1/deeper/f.zip", "sub2/g.zip"})
            touch(QLatin1String(f));
        // One link leads to a folder and would make its files appear twice if it were entered; the
        // other leads to a file and is expected among the results.
        QVERIFY(QFile::link(at(QStringLiteral("sub1")), at(QStringLiteral("link"))));
        QVERIFY(QFile::link(at(QStringLiteral("a.zip")), at(QStringLiteral("alias.zip"))));
    }

    void patterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("*.zip a.zip") << "*.zip" << "a.zip" << true;
        QTest::newRow("*.zip any case") << "*.zip" << "A.ZiP" << true;
        QTest::newRow("*.zip not a.zip.txt") << "*.zip" << "a.zip.txt" << false;
        QTest::newRow("*.zip not azip") << "*.zip" << "azip" << false;
        // A pattern without a dot also matches the name with an extension: report finds report,
        // report.zip and report.txt, but not reports.txt.
        QTest::newRow("no dot: report.zip") << "report" << "report.zip" << true;
        QTest::newRow("no dot: report.txt") << "report" << "report.txt" << true;
        QTest::newRow("no dot: report") << "report" << "report" << true;
        QTest::newRow("no dot: not reports.txt") << "report" << "reports.txt" << false;
        QTest::newRow("empty: with extension") << "" << "x.bin" << true;
        QTest::newRow("empty: without") << "" << "Makefile" << true;
        QTest::newRow("star alone") << "*" << "Makefile" << true;
        // This pattern stands for all names, so the dot in it is not required of the name.
        QTest::newRow("*.* without extension") << "*.*" << "x" << true;
        QTest::newRow("question mark") << "?.txt" << "a.txt" << true;
        QTest::newRow("question mark is one") << "?.txt" << "ab.txt" << false;
        QTest::newRow("brackets are plain") << "a[1].zip" << "a[1].zip" << true;
        QTest::newRow("brackets are no class") << "a[1].zip" << "a1.zip" << false;
        QTest::newRow("regex characters are plain") << "+(x)^$.zip" << "+(x)^$.zip" << true;
        QTest::newRow("dot is no wildcard") << "a.zip" << "abzip" << false;
        QTest::newRow("inner star") << "r*t.*" << "report.zip" << true;
        QTest::newRow("two extensions") << "*.tar.gz" << "x.tar.gz" << true;
        QTest::newRow("two extensions, one given") << "*.tar.gz" << "x.gz" << false;
        // A matcher that tried all ways of sharing out the letters among the stars would
        // practically never finish here. The two rows use names of 255 characters, one without the
        // final b and one with it.
        QTest::newRow("many stars, no match") << "*a*a*a*a*a*a*a*a*a*a*b" << QString(255, QLatin1Char('a')) << false;
        QTest::newRow("many stars, match") << "*a*a*a*a*a*a*a*a*a*a*b" << (QString(254, QLatin1Char('a')) + "b") << true;
        QTest::newRow("star matches empty") << "a*.zip" << "a.zip" << true;
        QTest::newRow("trailing stars") << "a.zip**" << "a.zip" << true;
        QTest::newRow("unicode any case") << QString::fromUtf8("ÄRGER.*") << QString::fromUtf8("ärger.zip") << true;
    }
    void patterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QCOMPARE(TFindFile::Matches(pattern, name), matches);
    }

    void oneFolder()
    {
        const Run run = search(m_root.path(), QStringLiteral("*.zip"), false);
        QCOMPARE(run.folders, QStringList{m_root.path()});
        // Hidden names and folders named like archives are not reported; a linked file is.
        QCOMPARE(asSet(run.found), (QSet<QString>{at("a.zip"), at("C.ZIP"), at("report.zip"), at("alias.zip")}));
    }

    void foldersThenTheirEntries()
    {
        // The location is given with a trailing slash, yet the folders are expected without it.
        const Run run = search(m_root.path() + QLatin1Char('/'), QStringLiteral("*.zip"), true);
        QCOMPARE(asSet(run.folders), (QSet<QString>{m_root.path(), at("sub1"), at("sub1/deeper"), at("sub2"),
                                                    at("folder.zip")}));
        // The five are the root, sub1, sub1/deeper, sub2 and folder.zip, which is entered as a
        // folder though not reported as a find.
        QCOMPARE(run.folders.size(), 5);  // each once; hidden and linked folders not entered
        QCOMPARE(run.folders.first(), m_root.path());
        QCOMPARE(asSet(run.found), (QSet<QString>{at("a.zip"), at("C.ZIP"), at("report.zip"), at("alias.zip"),
                                                  at("sub1/d.zip"), at("sub1/deeper/f.zip"), at("sub2/g.zip")}));
        // Each entry comes right after its folder's announcement, before any other folder.
        QString current;
        for (const QString &e : run.events) {
            // Dropping two characters removes the event mark, and the part before the bar is the
            // folder: "F /t/sub1|d.zip" gives "/t/sub1", which must equal the folder announced
            // last.
            if (e.startsWith(QLatin1String("D ")))
                current = e.mid(2);
            else
                QCOMPARE(e.mid(2).section(QLatin1Char('|'), 0, 0), current);
        }
        // A folder is entered after its parent.
        QVERIFY(run.folders.indexOf(at("sub1")) < run.folders.indexOf(at("sub1/deeper")));
    }

    void ignoredFolderIsSkippedWithItsSubfolders()
    {
        // Only sub1 is named in the skip list; sub1/deeper has to vanish because its parent was
        // refused.
        const Run run = search(m_root.path(), QStringLiteral("*.zip"), true, {}, {at("sub1")});
        QVERIFY(!run.folders.contains(at("sub1/deeper")));
        for (const QString &f : run.found)
            QVERIFY(!f.startsWith(at("sub1/")));
    }

    void stopsBetweenEntries_data()
    {
        QTest::addColumn<int>("stopAfter");
        // The tree holds seven matching files outside hidden and linked folders, four at the top
        // and three below, so the last row stops on the final find.
        for (int i = 1; i <= 7; ++i)
            QTest::addRow("after %d", i) << i;
    }
    void stopsBetweenEntries()
    {
        QFETCH(int, stopAfter);
        // Stop is called from inside the callback for the chosen find. The exact count afterwards
        // shows that no further entry was reported.
        const Run run = search(m_root.path(), QStringLiteral("*.zip"), true, [stopAfter](TFindFile &find, Run &r) {
            if (r.found.size() == stopAfter)
                find.Stop();
        });
        QCOMPARE(run.found.size(), stopAfter);
    }

    void emptyLocationIsTheCurrentFolder()
    {
        const QString before = QDir::currentPath();
        QDir::setCurrent(at(QStringLiteral("sub2")));
        const Run run = search(QString(), QStringLiteral("*.zip"), false);
        // The current folder belongs to the whole process and a failing check returns at once, so
        // it is restored before the comparison.
        QDir::setCurrent(before);
        QCOMPARE(run.found, QStringList{at("sub2/g.zip")});
    }

    void rootIsShownAsItself()
    {
        // The pattern is meant to match nothing, as only the announced folder counts. Removing a
        // trailing slash must not turn the root into an empty path.
        const Run run = search(QStringLiteral("/"), QStringLiteral("qvzip-nothing-like-this.*"), false);
        QCOMPARE(run.folders, QStringList{QStringLiteral("/")});
    }

    void invalidSettings_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing folder") << at("nowhere") << "*.zip" << (at("nowhere") + "\n\rdirectory does not exists");
        QTest::newRow("a file as folder") << at("a.zip") << "*.zip" << (at("a.zip") + "\n\rdirectory does not exists");
        QTest::newRow("relative missing is made absolute")
            << "rel-missing" << "*.zip" << (QDir::current().absoluteFilePath("rel-missing") + "\n\rdirectory does not exists");
        // The location is valid here, so the error has to come from the pattern.
        QTest::newRow("folder part in pattern") << m_root.path() << "sub1/*.zip" << "sub1/*.zip\n\rInvalid filename specified";
    }
    void invalidSettings()
    {
        QFETCH(QString, location);
        QFETCH(QString, pattern);
        QFETCH(QString, error);
        TFindFile find;
        QString text;
        // The pattern is tried only if the location was accepted, so text holds the message of the
        // first setting refused.
        const bool ok = find.setLocation(location, &text) && find.setFilename(pattern, &text);
        QVERIFY(!ok);
        QCOMPARE(text, error);
    }
};

// No widgets are used, so the test runs without a graphical application.
QTEST_GUILESS_MAIN(TestFindFile)
#include "tst_findfile.moc"
