#pragma once

// Helpers shared by the zipping wizard's tests: a private home folder, files of a
// given size, the wizard's controls found by name, and the platform's zip tools as
// independent judges of what the wizard wrote.

#include "SharedRoutines.h"
#include "qvfkzipctl.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace qvzip::test {

// HOME and the XDG folders point into a fresh temporary folder, so the default zip
// folder, the desktop and the per-user data stay inside the test.
class WizardHome {
public:
    WizardHome()
    {
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/.local/share")).toLocal8Bit());
        QDir(m_dir.path()).mkpath(QStringLiteral("work"));
        QDir(m_dir.path()).mkpath(QStringLiteral(".local/share"));  // the trash lives there
    }
    WizardHome(const WizardHome &) = delete;
    WizardHome &operator=(const WizardHome &) = delete;

    QString path() const { return m_dir.path(); }
    // A folder for the files a test zips and the archives it writes.
    QString work() const { return m_dir.path() + QStringLiteral("/work"); }

private:
    QTemporaryDir m_dir;
};

// Writes `size` bytes; `compressible` text-like content, otherwise random bytes.
inline QString makeFile(const QString &path, qint64 size, bool compressible = true)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(quint32(size) ^ 0x5eedu);
    for (qint64 written = 0; written < size;) {
        const qint64 n = std::min<qint64>(chunk.size(), size - written);
        for (qint64 i = 0; i < n; ++i)
            chunk[i] = compressible ? char('a' + (written + i) % 23) : char(rng.generate() & 0xff);
        file.write(chunk.constData(), n);
        written += n;
    }
    return path;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ToolResult {
    int exitCode = -1;
    QString output;
};

inline ToolResult runTool(const QString &program, const QStringList &args, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(timeoutMs))
        return {-1, QStringLiteral("timed out")};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

// `unzip -t`, with the password when one is given.
// With a password 7-Zip judges, since unzip cannot read AES-256, the wizard's
// choice unless the user picks ZipCrypto; compatibleTest() keeps to unzip.
inline ToolResult unzipTest(const QString &archive, const QString &password = {})
{
    if (!password.isEmpty())
        return runTool(QStringLiteral("7zz"), {QStringLiteral("t"), QStringLiteral("-p") + password, archive});
    return runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
}

inline ToolResult compatibleTest(const QString &archive, const QString &password)
{
    return runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), QStringLiteral("-P"), password, archive});
}

// Python's zipfile: one line per entry, "<name>\t<encrypted 0|1>".
inline QStringList zipEntries(const QString &archive)
{
    const QString script = QStringLiteral(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    for i in z.infolist():\n"
        "        print(i.filename + '\\t' + str(i.flag_bits & 1))\n");
    const ToolResult r = runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, archive});
    if (r.exitCode != 0)
        return {QStringLiteral("python zipfile failed: ") + r.output};
    return r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

template <typename T>
T *control(QWidget *wizard, const char *name)
{
    T *found = wizard->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("control %s not found", name);
    return found;
}

// A fresh wizard whose component loads the libraries built beside the test.
inline TQVFKzip *newWizard()
{
    auto *wizard = TBox::create<TQVFKzip>(nullptr);
    wizard->zmZip->setDLLDirectory(QCoreApplication::applicationDirPath());
    wizard->show();
    return wizard;
}

// Steps 1 and 2 as a user takes them: the archive's name, then the files; ends on
// step 3, the options.
inline void FillWizard(TQVFKzip *wizard, const QString &archive, const QStringList &files)
{
    wizard->txtZipFileName->setText(archive);
    wizard->btnNext->click();
    QCOMPARE(wizard->CurrentStep(), 2);
    for (const QString &f : files)
        wizard->AddFileEntry(f);
    wizard->btnNext->setEnabled(true);
    wizard->btnNext->click();
    QCOMPARE(wizard->CurrentStep(), 3);
}

// A finished run of a fresh wizard over `files`, left on its last step in `wizard`.
inline void RunWizard(TQVFKzip *&wizard, const QString &archive, const QStringList &files, bool selfExtracting)
{
    wizard = newWizard();
    FillWizard(wizard, archive, files);
    if (QTest::currentTestFailed())
        return;
    wizard->chkSelfExtract->setChecked(selfExtracting);
    wizard->btnNext->click();  // "&Finish": the run happens inside this click
    QCOMPARE(wizard->CurrentStep(), 5);
}

}  // namespace qvzip::test
