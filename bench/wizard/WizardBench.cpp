// Zips one folder of many small files twice over: through the zipping wizard (its
// archive component, progress handlers and event pumping, on the offscreen
// platform) and through libzipdll.so called directly with a callback that does
// nothing. Prints both wall times and the wizard's overhead.
//
//   wizardbench [--files N] [--rounds R] [--level L] [--keep DIR]

#include "ScriptedDialogService.h"
#include "qvfkzipctl.h"

#include <qvzip/LibApi.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <vector>

using namespace qvzip;

namespace {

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

double engineAlone(const QString &archive, const QString &spec, int level)
{
    const QByteArray libPath = QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/libzipdll.so"));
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
    AddRequest request{};
    request.Head.Caller = nullptr;
    request.Head.Const158 = 158;
    request.Head.Callback = &quietCallback;
    request.Head.Password = password;
    request.Head.NoDirEntries = -1;
    request.Head.Verbose = -1;
    request.Head.ConstMinus1At56 = -1;
    request.Head.Level = level;
    request.Head.JunkDirNames = -1;
    request.Head.ConstMinus1At80 = -1;
    request.Head.Update = -1;
    request.Head.SpecCount = 1;
    request.Head.ArchiveName = name.constData();
    request.Specs = &slot;
    request.Const7 = 7;

    QElapsedTimer timer;
    timer.start();
    const int32_t added = exec(&request);
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::dlclose(handle);
    if (added <= 0)
        qFatal("the library added no file");
    return seconds;
}

double throughWizard(const QString &archive, const QString &spec, int level)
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

    QElapsedTimer timer;
    timer.start();
    wizard->btnNext->click();  // "&Finish": the whole run happens inside the click
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (wizard->CurrentStep != 5)
        qFatal("the wizard's run did not finish (step %d)", wizard->CurrentStep);
    delete wizard;
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int files = 5000;
    int rounds = 3;
    int level = 6;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--level"))
            level = std::clamp(args[i + 1].toInt(), 0, 9);
    }

    // Message boxes must not wait for a human here.
    test::ScriptedDialogService noDialogs;

    QTemporaryDir scratch;
    const QString source = scratch.path() + QStringLiteral("/source");
    makeFiles(source, files);
    const QString spec = source + QStringLiteral("/*.*");

    std::vector<double> engine;
    std::vector<double> wizard;
    for (int round = 0; round < rounds; ++round) {
        const QString a = scratch.path() + QStringLiteral("/engine%1.zip").arg(round);
        const QString b = scratch.path() + QStringLiteral("/wizard%1.zip").arg(round);
        engine.push_back(engineAlone(a, spec, level));
        wizard.push_back(throughWizard(b, spec, level));
        QFile::remove(a);
        QFile::remove(b);
        std::printf("round %d: engine %.3f s, wizard %.3f s\n", round + 1, engine.back(), wizard.back());
    }
    if (!noDialogs.shown().empty())
        std::fprintf(stderr, "the wizard showed %d dialog(s), first: %s\n", int(noDialogs.shown().size()),
                     qPrintable(noDialogs.shown().front().text));

    const double e = median(engine);
    const double w = median(wizard);
    std::printf("%d files, level %d, median of %d rounds\n", files, level, rounds);
    std::printf("engine alone : %.3f s\n", e);
    std::printf("wizard       : %.3f s\n", w);
    std::printf("overhead     : %+.1f %%\n", (w - e) / e * 100.0);
    return 0;
}
