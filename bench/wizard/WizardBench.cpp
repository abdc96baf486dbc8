// Zips one folder of many small files three ways: through libzipdll.so called
// directly with a callback that does nothing, through the archive component with no
// handlers bound, and through the zipping wizard (component, progress handlers and
// event pumping, shown on the offscreen platform). Prints wall and processor times
// and the wizard's overhead over the library alone.
//
// With --list it instead hands an archive to the unzipping wizard and times each
// round from the call to the first paint of the filled contents list. With
// --extract-all it extracts "All Files" of an archive through the unzipping wizard
// into a fresh folder below DEST each round (removed after the round), timed from
// the click on "Un-Zip It!" to the done page. --extract ARCHIVE is the same with
// DEST in the temporary folder.
//
//   wizardbench [--files N] [--rounds R] [--level L]
//   wizardbench --list ARCHIVE [--rounds R]
//   wizardbench --extract-all ARCHIVE DEST [--rounds R]

#include "DialogService.h"
#include "qvfkunzipctl.h"
#include "qvfkzipctl.h"

#include <qvzip/LibApi.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <time.h>
#include <vector>

using namespace qvzip;

namespace {

// Wall time, and the process's processor time beside it: on a machine shared with
// other work the second is the steadier figure.
struct Times {
    double wall = 0;
    double cpu = 0;
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

class Stopwatch {
public:
    Stopwatch() : m_cpu(processCpuSeconds()) { m_wall.start(); }
    Times elapsed() const { return {double(m_wall.nsecsElapsed()) / 1e9, processCpuSeconds() - m_cpu}; }

private:
    QElapsedTimer m_wall;
    double m_cpu;
};

// Answers every dialog at once with its first button, keeping what was shown, so a
// message box cannot wait for a human in the middle of a measurement.
class SilentDialogs final : public DialogService {
public:
    SilentDialogs() { setDialogService(this); }
    ~SilentDialogs() override { setDialogService(nullptr); }
    SilentDialogs(const SilentDialogs &) = delete;
    SilentDialogs &operator=(const SilentDialogs &) = delete;

    DialogButton message(QWidget *, const MessageBoxRequest &request) override
    {
        shown << request.text;
        return DialogButton::Ok;
    }
    QString openFile(QWidget *, const FileDialogRequest &) override { return {}; }
    QStringList openFiles(QWidget *, const FileDialogRequest &) override { return {}; }
    QString saveFile(QWidget *, const FileDialogRequest &) override { return {}; }
    QString chooseFolder(QWidget *, const QString &, const QString &) override { return {}; }
    std::optional<QString> inputText(QWidget *, const QString &, const QString &, const QString &, bool) override
    {
        return std::nullopt;
    }
    int runModal(QDialog &dialog) override
    {
        shown << dialog.objectName();
        return QDialog::Rejected;
    }

    QStringList shown;
};

int32_t quietCallback(const LibCallbackInfo *info)
{
    if (info->Action == QVZIP_ACTION_MESSAGE && info->ErrorCode != 0)
        std::fprintf(stderr, "library message %d: %.*s\n", info->ErrorCode, int(sizeof info->Text), info->Text);
    return 0;
}

// Fills `folder` with `count` files of 200 bytes to 4 KiB of loosely repetitive text.
void makeFiles(const QString &folder, int count)
{
    QDir().mkpath(folder);
    QRandomGenerator rng(12345);
    static const char words[][8] = {"alpha ", "beta ", "gamma ", "delta ", "zip ", "file ", "data ", "\n"};
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/f%1.txt").arg(i, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file.fileName()));
        const int size = 200 + int(rng.bounded(3900));
        QByteArray text;
        while (text.size() < size)
            text += words[rng.bounded(8)];
        file.write(text.left(size));
    }
}

Times engineAlone(const QString &archive, const QString &spec, int level)
{
    const QByteArray libPath =
        QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/libzipdll.so"));
    void *handle = ::dlopen(libPath.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        qFatal("cannot load %s: %s", libPath.constData(), ::dlerror());
    auto version = reinterpret_cast<GetZipDllVersionFn>(::dlsym(handle, "GetZipDllVersion"));
    auto exec = reinterpret_cast<ZipDllExecFn>(::dlsym(handle, "ZipDllExec"));
    if (!version || !exec || version() < QVZIP_ADD_NEW_LAYOUT_VERSION)
        qFatal("libzipdll.so lacks its entry points or the newer request layout");

    const QByteArray name = QFile::encodeName(archive);
    const QByteArray specText = QFile::encodeName(spec);
    const char password[1] = {0};
    AddFileSpecSlot slot{};
    slot.Spec = specText.constData();
    AddRequest request;
    qvzip_init_add_request(&request);
    request.Head.Callback = &quietCallback;
    request.Head.Password = password;
    request.Head.NoDirEntries = QVZIP_TRUE;
    request.Head.Verbose = QVZIP_TRUE;
    request.Head.Level = level;
    request.Head.JunkDirNames = QVZIP_TRUE;
    request.Head.Update = QVZIP_TRUE;
    request.Head.SpecCount = 1;
    request.Head.ArchiveName = name.constData();
    request.Specs = &slot;

    const Stopwatch watch;
    const int32_t added = exec(&request);
    const Times times = watch.elapsed();
    ::dlclose(handle);
    if (added <= 0)
        qFatal("the library added no file");
    return times;
}

Times componentAlone(const QString &archive, const QString &spec, int level)
{
    TZipMaster component;
    component.setDLLDirectory(QCoreApplication::applicationDirPath());
    component.setVerbose(true);
    component.setZipFilename(archive);
    component.setFSpecArgs({spec});
    component.setAddOptions(AddUpdate);
    component.setAddCompLevel(level);
    const Stopwatch watch;
    component.Add();
    const Times times = watch.elapsed();
    if (component.ProcessedCount() <= 0)
        qFatal("the component added no file");
    return times;
}

Times throughWizard(const QString &archive, const QString &spec, int level)
{
    auto *wizard = TBox::create<TQVFKzip>(nullptr);
    wizard->zmZip->setDLLDirectory(QCoreApplication::applicationDirPath());
    wizard->show();
    wizard->txtZipFileName->setText(archive);
    wizard->btnNext->click();
    wizard->AddFileEntry(spec);
    wizard->btnNext->setEnabled(true);
    wizard->btnNext->click();
    wizard->trbCompression->setValue(level);
    QCoreApplication::processEvents();

    const Stopwatch watch;
    wizard->btnNext->click();  // "&Finish": the whole run happens inside the click
    const Times times = watch.elapsed();
    if (wizard->CurrentStep() != 5)
        qFatal("the wizard's run did not finish (step %d)", wizard->CurrentStep());
    delete wizard;
    return times;
}

// Notes the first paint of a view's viewport once its model has rows.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(QAbstractItemView *view) : m_view(view) { view->viewport()->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_view->model() && m_view->model()->rowCount() > 0)
            painted = true;
        return false;
    }

private:
    QAbstractItemView *m_view;
};

// One round of --list: a fresh unzipping wizard on the screen, handed the archive
// as the main window hands it one. The paint is done when the processEvents call
// that delivered it returns.
Times listThroughWizard(const QString &archive, int &rows)
{
    auto *wizard = TBox::create<TQVFKunzip>(nullptr);
    wizard->resize(TBox::kWidth, TBox::kHeight);
    wizard->show();
    QCoreApplication::processEvents();
    FirstPaint paint(wizard->lvContents);

    const Stopwatch watch;
    wizard->setZipFileName(archive);
    // A list that stays empty (an archive the wizard refused) is never painted
    // with rows: give up after a while.
    while (!paint.painted && watch.elapsed().wall < 30)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const Times times = watch.elapsed();
    rows = wizard->lvContents->model()->rowCount();
    delete wizard;
    if (!paint.painted)
        qFatal("the wizard showed no entry of %s", qPrintable(archive));
    return times;
}

// One round of --extract: the archive listed in a fresh wizard, then every entry
// extracted with folder names into `folder`, overwriting.
Times extractThroughWizard(const QString &archive, const QString &folder)
{
    auto *wizard = TBox::create<TQVFKunzip>(nullptr);
    wizard->resize(TBox::kWidth, TBox::kHeight);
    wizard->show();
    wizard->setZipFileName(archive);
    QCoreApplication::processEvents();
    if (wizard->lvContents->model()->rowCount() == 0)
        qFatal("the wizard listed no entry of %s", qPrintable(archive));
    QDir().mkpath(folder);
    wizard->btnUnzipToFolder->click();
    wizard->txtDestFolder->setText(folder);
    wizard->optAllFiles->setChecked(true);
    wizard->chkUseFolderNames->setChecked(true);
    wizard->chkOverwrite->setChecked(true);
    QCoreApplication::processEvents();

    const Stopwatch watch;
    wizard->btnNext->click();  // the whole extraction happens inside the click
    const Times times = watch.elapsed();
    if (wizard->CurrentStep() != 4)
        qFatal("the wizard's extraction did not finish (step %d)", wizard->CurrentStep());
    delete wizard;
    return times;
}

// The median, or the best run: on a machine shared with other work the best of
// several runs is the steadiest estimate of what the code itself costs.
Times pick(const std::vector<Times> &runs, bool best)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const Times &t : runs) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    const size_t at = best ? 0 : wall.size() / 2;
    return {wall[at], cpu[at]};
}

void printSummary(const char *title, const Times &e, const Times &c, const Times &w)
{
    std::printf("%-40s    wall        cpu\n", title);
    std::printf("  engine alone                          %7.3f s  %7.3f s\n", e.wall, e.cpu);
    std::printf("  component, no handlers                %7.3f s  %7.3f s\n", c.wall, c.cpu);
    std::printf("  wizard                                %7.3f s  %7.3f s\n", w.wall, w.cpu);
    std::printf("  wizard overhead over the engine       %+6.1f %%   %+6.1f %%\n", (w.wall - e.wall) / e.wall * 100.0,
                (w.cpu - e.cpu) / e.cpu * 100.0);
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int files = 5000;
    int rounds = 5;
    int level = 6;
    QString listArchive;
    QString extractArchive;
    QString extractInto = QDir::tempPath();
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--list")) {
            listArchive = args[i + 1];
        } else if (args[i] == QLatin1String("--extract")) {
            extractArchive = args[i + 1];
        } else if (args[i] == QLatin1String("--extract-all")) {
            if (i + 2 >= args.size())
                qFatal("--extract-all takes an archive and a destination folder");
            extractArchive = args[i + 1];
            extractInto = args[i + 2];
            ++i;
        } else if (args[i] == QLatin1String("--files")) {
            files = std::max(1, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--rounds")) {
            rounds = std::max(1, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--level")) {
            level = std::clamp(args[i + 1].toInt(), 0, 9);
        }
    }

    SilentDialogs noDialogs;
    if (!extractArchive.isEmpty()) {
        if (!QFileInfo(extractArchive).isFile())
            qFatal("no archive %s", qPrintable(extractArchive));
        const QString archive = QFileInfo(extractArchive).absoluteFilePath();
        if (!QDir().mkpath(extractInto))
            qFatal("cannot make the folder %s", qPrintable(extractInto));
        const QString outPattern = QDir(extractInto).absoluteFilePath(QStringLiteral("wizardbench-XXXXXX"));
        std::vector<Times> runs;
        for (int round = 0; round < rounds; ++round) {
            QTemporaryDir out(outPattern);
            if (!out.isValid())
                qFatal("cannot make a folder in %s", qPrintable(extractInto));
            runs.push_back(extractThroughWizard(archive, out.path()));
            std::printf("round %d: all files extracted in %.3f s (cpu %.3f)\n", round + 1, runs.back().wall,
                        runs.back().cpu);
            std::fflush(stdout);
            QDir::setCurrent(QDir::tempPath());  // extraction moved into the folder removed next
        }
        const Times median = pick(runs, false);
        const Times best = pick(runs, true);
        std::printf("unzipping wizard, all files, %d rounds: median %.3f s (cpu %.3f), best %.3f s (cpu %.3f)\n",
                    rounds, median.wall, median.cpu, best.wall, best.cpu);
        return noDialogs.shown.isEmpty() ? 0 : 1;
    }
    if (!listArchive.isEmpty()) {
        if (!QFileInfo(listArchive).isFile())
            qFatal("no archive %s", qPrintable(listArchive));
        std::vector<Times> runs;
        for (int round = 0; round < rounds; ++round) {
            int rows = 0;
            runs.push_back(listThroughWizard(QFileInfo(listArchive).absoluteFilePath(), rows));
            std::printf("round %d: %d entries listed and painted in %.3f s (cpu %.3f)\n", round + 1, rows,
                        runs.back().wall, runs.back().cpu);
        }
        const Times median = pick(runs, false);
        const Times best = pick(runs, true);
        std::printf("unzipping wizard, %d rounds: median %.3f s (cpu %.3f), best %.3f s (cpu %.3f)\n", rounds,
                    median.wall, median.cpu, best.wall, best.cpu);
        return noDialogs.shown.isEmpty() ? 0 : 1;
    }
    QTemporaryDir scratch;
    const QString source = scratch.path() + QStringLiteral("/source");
    makeFiles(source, files);
    const QString spec = source + QStringLiteral("/*.*");

    std::vector<Times> engine;
    std::vector<Times> component;
    std::vector<Times> wizard;
    for (int round = 0; round < rounds; ++round) {
        const QString a = scratch.path() + QStringLiteral("/engine%1.zip").arg(round);
        const QString b = scratch.path() + QStringLiteral("/component%1.zip").arg(round);
        const QString c = scratch.path() + QStringLiteral("/wizard%1.zip").arg(round);
        engine.push_back(engineAlone(a, spec, level));
        component.push_back(componentAlone(b, spec, level));
        wizard.push_back(throughWizard(c, spec, level));
        for (const QString &archive : {a, b, c})
            QFile::remove(archive);
        std::printf("round %d: engine %.3f s (cpu %.3f), component %.3f s (cpu %.3f), wizard %.3f s (cpu %.3f)\n",
                    round + 1, engine.back().wall, engine.back().cpu, component.back().wall, component.back().cpu,
                    wizard.back().wall, wizard.back().cpu);
    }
    if (!noDialogs.shown.isEmpty())
        std::fprintf(stderr, "%d dialog(s) were shown, the first: %s\n", int(noDialogs.shown.size()),
                     qPrintable(noDialogs.shown.front()));

    std::printf("%d files, level %d, %d rounds\n", files, level, rounds);
    printSummary("median", pick(engine, false), pick(component, false), pick(wizard, false));
    printSummary("best", pick(engine, true), pick(component, true), pick(wizard, true));
    return 0;
}
