// installed_probe --handover: prints where the program reads the hand-over file.
// installed_probe ARCHIVE FILE...: zips the files into ARCHIVE through the archive
// component, with the stub the zipping wizard names, then makes the self-extracting
// program (which takes the archive's place). Prints the program folder it worked from, every message the component
// passed on, and the two results, one "key=value" a line; exits 0 only when both
// steps worked. Where it runs from decides which libraries and stub it finds.

#include "HandOverFile.h"
#include "SharedRoutines.h"
#include "ZipMstr.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane Software"));
    QCoreApplication::setApplicationName(QStringLiteral("qvzip"));
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QTextStream out(stdout);
    if (arguments == QStringList{QStringLiteral("--handover")}) {
        out << qvzip::HandOverFilePath() << '\n';
        return 0;
    }
    if (arguments.size() < 2) {
        out << "usage: installed_probe ARCHIVE FILE...\n";
        return 2;
    }
    out << "folder=" << qvzip::ProgramFolder() << '\n';

    qvzip::TZipMaster zip;
    zip.setUnattended(true);
    zip.setHowToDelete(qvzip::htdFinal);  // the archive the stub replaces goes for good
    zip.setSFXPath(qvzip::ProgramFolder() + QStringLiteral("ZipSFX.bin"));
    int errors = 0;
    zip.OnMessage = [&](qvzip::TZipMaster *, int code, const QString &message) {
        out << "message=" << code << ' ' << message << '\n';
        if (code != 0)
            ++errors;
    };
    zip.setZipFilename(arguments.takeFirst());
    zip.setFSpecArgs(arguments);
    zip.setAddOptions(qvzip::AddUpdate);
    zip.setAddCompLevel(9);
    zip.Add();
    out << "added=" << zip.EntryCount() << '\n';
    const qvzip::SfxResult sfx = zip.MakeSelfExtracting();
    out << "sfx=" << int(sfx) << '\n';
    return errors == 0 && zip.EntryCount() == arguments.size() && sfx == qvzip::SfxOk ? 0 : 1;
}
