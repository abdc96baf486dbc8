// Every page of the menu and of both wizards, reached in the program's own window the
// way a user reaches it (the running pages in the middle of a real run), must show
// each of its texts whole: no label, button or box narrower or lower than its text
// needs. With QVZIP_SCREENSHOT_DIR=<folder> each page is also saved as <page>.png,
// for looking at (scripts/screenshots.sh runs this at scale 1 and 1.5).

#include "ScriptedDialogService.h"
#include "WidgetTestKit.h"
#include "ZipMainForm.h"
#include "qvfkunzipctl.h"
#include "qvfkzipctl.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QPainter>
#include <QStyle>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace qvzip;
using namespace qvzip::test;

namespace {

// Names a widget with its actual size for the failure message. Widgets that are neither labels nor
// buttons get an empty text.
QString describe(const QWidget *w)
{
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    return QStringLiteral("%1 \"%2\" is %3x%4").arg(w->objectName(), text).arg(w->width()).arg(w->height());
}

// What is shown cut: a text wider or taller than the widget that shows it.
QStringList cutTexts(const QWidget *root)
{
    // One entry is collected for each cut text, so a single run reports all of them for a page.
    // Only labels and buttons are measured.
    QStringList cut;
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        // This also leaves out widgets whose parent page is hidden, as they count as not visible.
        if (!w->isVisible())
            continue;
        if (auto *label = qobject_cast<const QLabel *>(w)) {
            if (label->text().isEmpty())
                continue;
            // The height of a wrapped label depends on its width, so it is asked for the height at
            // the width it has now. A label without wrapping must be wide enough for its full
            // hint.
            const bool fits = label->wordWrap()
                                ? label->heightForWidth(label->width()) <= label->height()
                                : label->sizeHint().width() <= label->width()
                                      && label->minimumSizeHint().height() <= label->height();
            if (!fits)
                cut << describe(label) + QStringLiteral(", needs %1x%2")
                                            .arg(label->sizeHint().width())
                                            .arg(label->wordWrap() ? label->heightForWidth(label->width())
                                                                   : label->sizeHint().height());
        } else if (auto *button = qobject_cast<const QAbstractButton *>(w)) {
            if (button->text().isEmpty())
                continue;
            // The hint is the starting point for each kind of button, and only push buttons get it
            // reduced below.
            QSize need = button->sizeHint();
            if (qobject_cast<const QPushButton *>(button)) {
                // The style's minimum width of a push button is no part of its text.
                QString text = button->text();
                // The ampersand marks the shortcut letter and is not drawn, so "&Finish" must be
                // measured as "Finish".
                text.remove(QLatin1Char('&'));
                const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
                // The smaller of the style's hint and the text's own need counts. With a hint of
                // 80, a text 30 wide and a margin of 5, the need is 40, so a button 60 wide
                // passes. An icon 16 wide adds 20 and makes it 60.
                need.setWidth(qMin(need.width(), button->fontMetrics().horizontalAdvance(text) + 2 * margin
                                                     + (button->icon().isNull() ? 0 : button->iconSize().width() + 4)));
            }
            // Two pixels of missing height are let through, but none of width: a button 24 high
            // passes with a need of 26 and fails with 27.
            if (need.width() > button->width() || need.height() > button->height() + 2)
                cut << describe(button) + QStringLiteral(", needs %1x%2").arg(need.width()).arg(need.height());
        }
    }
    return cut;
}

}  // namespace

class TestWizardLook : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScriptedDialogService> dlg;
    std::unique_ptr<TfrmZipMain> window;
    std::unique_ptr<QTemporaryDir> work;
    // The page this row is about. The walks call look at every stop, and look acts only on the
    // stop whose name equals this one.
    QString wanted;
    // Set once the wanted page has been judged. It makes look act a single time, although a
    // progress handler may call it for each file of a run.
    bool seen = false;
    QStringList problems;

    // The folder of the test executable, given to setDLLDirectory in both walks before a run
    // starts.
    QString bin() const { return QCoreApplication::applicationDirPath(); }
    QString inWork(const QString &name) const { return work->filePath(name); }

    // Creates the parent folders as well, so a name such as "in/b.txt" works. The size is in
    // bytes.
    QString makeFile(const QString &name, int size)
    {
        const QString path = inWork(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(size, 'q'));
        return path;
    }

    // An archive written by Python's zipfile: a folder, a program and a long name.
    QString makeArchive()
    {
        const QString archive = inWork(QStringLiteral("Holiday Pictures.zip"));
        const QString script = QStringLiteral(
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    z.writestr('readme.txt', 'hello ' * 5000)\n"
            "    z.writestr('pictures/beach at sunset with the whole family.jpg', b'x' * 70000)\n"
            "    z.writestr('setup.exe', b'MZ' * 300)\n");
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, archive});
        python.waitForFinished(30000);
        return python.exitCode() == 0 ? archive : QString();
    }

    // Judges the page on show if it is the wanted one and adds what is cut to problems. It
    // verifies nothing itself, since it also runs inside progress handlers; the test checks seen
    // and problems after the walk.
    void look(const QString &page)
    {
        if (page != wanted || seen)
            return;
        // Set before events are processed, so that a call to look coming out of those events
        // returns at once.
        seen = true;
        // Lets pending layout and painting happen before anything is measured. In the middle of a
        // run the walk itself does not get back to the event loop.
        QCoreApplication::processEvents();
        if (const QString folder = qEnvironmentVariable("QVZIP_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            window->grab().save(folder + QLatin1Char('/') + page + QStringLiteral(".png"));
        }
        // What a wizard covers is not seen: only the panel on top is judged.
        const QWidget *top = window.get();
        // Either pointer may be null or its wizard hidden. With neither on show, as for "menu" and
        // "find", the whole window is judged.
        for (const QWidget *wizard : {static_cast<QWidget *>(window->ZippingWizard.data()),
                                      static_cast<QWidget *>(window->UnzippingWizard.data())}) {
            if (wizard && wizard->isVisible())
                top = wizard;
        }
        problems << cutTexts(top);
    }

    // Goes through the whole wizard whatever the row, because each page is reached only through
    // the ones before it. The wanted page changes the route in one place, the target file name.
    void walkZipping()
    {
        window->btnCreateZip->click();
        auto *zip = qobject_cast<TQVFKzip *>(window->ZippingWizard.data());
        QVERIFY(zip);
        zip->zmZip->setDLLDirectory(bin());
        look(QStringLiteral("zip1"));
        // /sys takes no new file: that run stops with the library's errors.
        zip->txtZipFileName->setText(wanted == QLatin1String("zip4-stopped") ? QStringLiteral("/sys/qvzip-look.zip")
                                                                            : inWork(QStringLiteral("look.zip")));
        zip->btnNext->click();
        look(QStringLiteral("zip2"));
        // The answer is queued before the click, as the button asks for the files while it is
        // being handled.
        dlg->answerPaths({makeFile(QStringLiteral("in/annual report with a long name.txt"), 90000),
                          makeFile(QStringLiteral("in/b.txt"), 100)});
        zip->btnAddFiles->click();
        look(QStringLiteral("zip2-files"));
        zip->btnNext->click();
        look(QStringLiteral("zip3"));
        // A copy of the wizard's own handler, needed because the next statement replaces it. The
        // new handler calls the copy first, so the page already shows the file that has started
        // when look measures it.
        const auto inner = zip->zmZip->OnProgress;
        zip->zmZip->OnProgress = [this, inner](TZipMaster *zm, ProgressType kind, const QString &name, qint64 size) {
            inner(zm, kind, name, size);
            if (kind == FileStart)
                look(QStringLiteral("zip4-running"));
        };
        zip->btnNext->click();  // "&Finish"
        // Read straight after the click: a wizard still on step 4 counts as stopped, any other
        // step as the last page. If a run meant for "zip5" stops, look gets the other name, seen
        // stays false and the row fails.
        if (zip->CurrentStep() == 4)
            look(QStringLiteral("zip4-stopped"));
        else
            look(QStringLiteral("zip5"));
    }

    void walkUnzipping()
    {
        const QString archive = makeArchive();
        QVERIFY2(!archive.isEmpty(), "python3 could not write the archive");
        // Set before the click, as the walk scripts no dialog answer for choosing an archive.
        window->SetCurrentZipFile(archive);
        window->btnOpenExisting->click();
        auto *unzip = qobject_cast<TQVFKunzip *>(window->UnzippingWizard.data());
        QVERIFY(unzip);
        unzip->zmUnZip->setDLLDirectory(bin());
        look(QStringLiteral("unzip1"));
        unzip->btnUnzipToFolder->click();
        look(QStringLiteral("unzip2"));
        QDir().mkpath(inWork(QStringLiteral("out")));
        unzip->txtDestFolder->setText(inWork(QStringLiteral("out")));
        // Wrapped as in walkZipping. The archive has three entries, but look judges the page only
        // for the first start it is told of.
        const auto inner = unzip->zmUnZip->OnProgress;
        unzip->zmUnZip->OnProgress = [this, inner](TZipMaster *zm, ProgressType kind, const QString &name,
                                                   qint64 size) {
            inner(zm, kind, name, size);
            if (kind == FileStart)
                look(QStringLiteral("unzip3-running"));
        };
        unzip->btnNext->click();  // "Un-Zip It!"
        look(QStringLiteral("unzip4"));
    }

private slots:
    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        qputenv("HOME", QFile::encodeName(work->path()));
        dlg = std::make_unique<ScriptedDialogService>();
        window = std::make_unique<TfrmZipMain>();
        window->setZippingWizardFactory([](QWidget *owner) -> TBox * { return TBox::create<TQVFKzip>(owner); });
        window->setUnzippingWizardFactory([](QWidget *owner) -> TBox * { return TBox::create<TQVFKunzip>(owner); });
        window->Start({});
        // Under a bare X server the pointer rests in the middle of the screen, where the
        // window is centred: parked in a corner it leaves no button drawn as hovered.
        QCursor::setPos(0, 0);
        // No window manager hands out activation there either: shown is enough.
        window->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The same test object serves all the rows, so what the previous row left in these members
        // has to go.
        seen = false;
        problems.clear();
    }
    void cleanup()
    {
        // The window and its wizards go first, while the dialog service and the work folder are
        // still there.
        window.reset();
        dlg.reset();
        work.reset();
    }

    void everyPageShowsItsWholeText_data()
    {
        QTest::addColumn<QString>("page");
        // Each name must equal a string passed to look, or the row fails as not reached. The names
        // also choose the walk and are used as the file names of the screenshots.
        for (const char *page : {"menu", "find", "zip1", "zip2", "zip2-files", "zip3", "zip4-running", "zip4-stopped",
                                 "zip5", "unzip1", "unzip2", "unzip3-running", "unzip4"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }
    void everyPageShowsItsWholeText()
    {
        QFETCH(QString, page);
        wanted = page;
        if (page == QLatin1String("menu")) {
            look(page);
        } else if (page == QLatin1String("find")) {
            window->btnFindZipFiles->click();
            look(page);
        }
        else if (page.startsWith(QLatin1String("zip")))
            walkZipping();
        else
            walkUnzipping();
        // Checked before problems: a page that was never reached leaves that list empty and would
        // otherwise pass.
        QVERIFY2(seen, qPrintable(QStringLiteral("the walk did not reach ") + page));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // The pictures of the zipping wizard's last step: drawn at the size of the menu's.
    void actionPicturesDraw_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("e-mail") << ":/zipping/email.svg";
        QTest::newRow("ftp") << ":/zipping/ftp.svg";
        QTest::newRow("folder") << ":/zipping/zipfolder.svg";
    }
    void actionPicturesDraw()
    {
        QFETCH(QString, path);
        QSvgRenderer renderer(path);
        // A file can be valid and still draw nothing, which is why the painted pixels are counted
        // further down.
        QVERIFY2(renderer.isValid(), qPrintable(path));
        QCOMPARE(renderer.defaultSize(), QSvgRenderer(QStringLiteral(":/images/createzip.svg")).defaultSize());
        QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
        // A new QImage has undefined pixels. Cleared to transparent, only what the renderer draws
        // has an alpha above zero.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        // Painting is finished before the pixels are read back.
        painter.end();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        // The division is a whole-number one: 1600 / 3 is 533, so at least 534 pixels must be
        // painted.
        QVERIFY2(painted > 40 * 40 / 3, qPrintable(path));
    }
};

QVZIP_WIDGET_TEST_MAIN(TestWizardLook)
#include "tst_wizardlook.moc"
