// Encrypted archives in the unzipping wizard: the password is asked for before a run
// and proved before anything is written; wrong answers are asked again and then
// reported, Cancel extracts nothing. Archives come from our own component
// (traditional encryption), from 7-Zip (WinZip AES-256) and from Info-ZIP's zip.
#include "ContentsModel.h"
#include "RecordingOpener.h"
#include "ScriptedDialogService.h"
#include "WizardDriver.h"
#include "ZipFixture.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTreeView>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;

namespace {

using Kind = ScriptedDialogService::Kind;
// Names the fixture writer makeArchive uses. As a data column it runs the same answers against
// both kinds of encryption.
enum class Maker { Component, SevenZipAes };

// The wrong answers in addAnswerRows are variations of this text (other case, a prefix, a trailing
// space), so they are to be kept in step when it changes.
const QString kPassword = QStringLiteral("Open Sesame 42");  // 7-Zip takes only ASCII for zip passwords

// Order and sizes matter. install() and the damage test take setup.exe as kFiles[2], and
// readme.txt must stay the smallest entry, 10 bytes against 3000 and 70000, because the password
// is proved on it.
const QList<FixtureEntry> kFiles = {
    {"readme.txt", "the readme"},
    {"docs/manual.txt", ZipFixture::text(70000, 'm')},
    {"setup.exe", ZipFixture::text(3000, 's')},
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns relative paths of files only; empty folders do not show. Hidden files are included so
// that a leftover dot file would be noticed. A folder that does not exist gives an empty list, so
// callers can use this after a run that extracted nothing.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, so the list is sorted to be comparable with a fixed one.
    files.sort();
    return files;
}

// The name locked.zip is part of the contract: checkPrompts looks for it in the first question,
// and unzip() expects the proposed folder to be called locked.
QString makeArchive(const WizardDriver &driver, Maker maker)
{
    const QString path = driver.work() + QStringLiteral("/locked.zip");
    QString error;
    const bool made = maker == Maker::Component ? ZipFixture::writeEncrypted(path, kFiles, kPassword, &error)
                                                : ZipFixture::write7zAes(path, kFiles, kPassword, &error);
    if (!made)
        qWarning("fixture: %s", qPrintable(error));
    return path;
}

// Info-ZIP's zip: "plain.txt" as it is, then "secret.txt" under a password.
QString makeMixedArchive(const WizardDriver &driver)
{
    const QString folder = driver.work();
    for (const auto &[name, data] : {std::pair{"plain.txt", "open to all"}, std::pair{"secret.txt", "for few"}}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(data);
    }
    const QString archive = folder + QStringLiteral("/mixed.zip");
    // Two runs are needed because -P applies to every file a run adds. The first creates the
    // archive and the second appends to it, which makes plain.txt row 0 and secret.txt row 1.
    for (const QStringList &args : {QStringList{"-q", archive, "plain.txt"},
                                    QStringList{"-q", "-P", kPassword, archive, "secret.txt"}}) {
        QProcess zip;
        // Running inside the folder lets the files be given by bare name, so the entries carry no
        // path.
        zip.setWorkingDirectory(folder);
        zip.start(QStringLiteral("/usr/bin/zip"), args);
        // waitForFinished also returns false when the program cannot be started, so a missing zip
        // is reported here as well as a failing one.
        if (!zip.waitForFinished(30000) || zip.exitCode() != 0)
            qWarning("zip failed: %s", zip.readAllStandardError().constData());
    }
    // The sources go away, which leaves the archive as the only place their content can come from.
    QFile::remove(folder + QStringLiteral("/plain.txt"));
    QFile::remove(folder + QStringLiteral("/secret.txt"));
    return archive;
}

int countShown(const ScriptedDialogService &dialogs, Kind kind)
{
    return dialogs.count(kind);
}

}  // namespace

// unzip() and install() share one table of twelve rows, two makers with six answer sequences each,
// so both ways of extracting are held to the same password rules.
class TestUnzipPassword : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setApplicationDisplayName(QStringLiteral("Quorvane Free Fardelkit")); }

    void unzip_data();
    void unzip();
    void install_data();
    void install();
    void lockMarksEncryptedRowsOnly();
    void plainSelectionNeedsNoPassword();
    void passwordIsKeptForTheNextRun();
    void damagedAesEntryIsNotTakenForAWrongPassword();
};

// Answers to the password box, in order; nullopt is Cancel.
using Answers = QList<std::optional<QString>>;
// Both types travel through QVariant as data columns and have to be declared before addAnswerRows
// names them in addColumn.
Q_DECLARE_METATYPE(Answers)
Q_DECLARE_METATYPE(Maker)

namespace {

void addAnswerRows()
{
    QTest::addColumn<Maker>("maker");
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<bool>("opens");
    // The second optional is left without a value, which is how Cancel is told apart from an empty
    // password.
    const std::optional<QString> right = kPassword, cancel;
    const std::pair<Maker, const char *> makers[] = {{Maker::Component, "component"},
                                                     {Maker::SevenZipAes, "7zz AES-256"}};
    for (const auto &[maker, name] : makers) {
        QTest::addRow("%s: right", name) << maker << Answers{right} << true;
        // This answer differs from the password only in case, so the comparison has to be exact.
        QTest::addRow("%s: wrong, then right", name) << maker << Answers{QStringLiteral("open sesame 42"), right} << true;
        // QString() is an engaged optional: OK was pressed on an empty box, which counts as a
        // wrong answer. left(5) gives "Open " with its trailing space. The right password on the
        // third try must still be accepted.
        QTest::addRow("%s: empty, wrong, right", name)
            << maker << Answers{QString(), kPassword.left(5), right} << true;
        // The last answer only adds a space, so input must not be trimmed. After the third wrong
        // answer no fourth question may follow.
        QTest::addRow("%s: three wrong", name)
            << maker << Answers{QStringLiteral("a"), QStringLiteral("b"), kPassword + QLatin1Char(' ')} << false;
        QTest::addRow("%s: cancel", name) << maker << Answers{cancel} << false;
        QTest::addRow("%s: wrong, then cancel", name) << maker << Answers{QStringLiteral("x"), cancel} << false;
    }
}

// The answers have to be queued before the click that starts the run, because the boxes are shown
// and answered within that click.
void answer(ScriptedDialogService &dialogs, const Answers &answers)
{
    for (const std::optional<QString> &a : answers)
        dialogs.answerText(a);
}

// The plain message after three wrong answers; empty when none was shown.
QString wrongPasswordMessage(const ScriptedDialogService &dialogs)
{
    // The caption decides: the question about the missing folder is a Message too, but has a
    // caption of its own, while this report carries the application's display name.
    for (const auto &shown : dialogs.shown()) {
        if (shown.kind == Kind::Message && shown.caption == QApplication::applicationDisplayName())
            return shown.text;
    }
    return {};
}

// Meant to run after the click. A failed check here returns from this helper only, and the calling
// test goes on to its next line.
void checkPrompts(const ScriptedDialogService &dialogs, const Answers &answers, bool opens)
{
    // One box for each answer and none left over: together the two counts show that the wizard
    // asked neither too often nor too seldom.
    QCOMPARE(countShown(dialogs, Kind::InputText), int(answers.size()));
    QCOMPARE(dialogs.pendingAnswers(), 0);
    bool first = true;
    for (const auto &shown : dialogs.shown()) {
        if (shown.kind != Kind::InputText)
            continue;
        QCOMPARE(shown.caption, QStringLiteral("Password Required"));
        // The first question names the archive. Each later one has to say that the password is
        // wrong, so the user knows why it came back.
        QVERIFY2(shown.text.contains(first ? QStringLiteral("locked.zip") : QStringLiteral("password is wrong")),
                 qPrintable(shown.text));
        first = false;
    }
    // Three answers alone do not make a failure: "empty, wrong, right" has three as well, but
    // opens. "wrong, then cancel" stops at two and ends without a value. Only "three wrong" meets
    // all three conditions.
    const bool threeWrong = !opens && answers.size() == 3 && answers.back().has_value();
    const QString message = wrongPasswordMessage(dialogs);
    if (threeWrong) {
        QVERIFY2(message.startsWith(QStringLiteral("The password is wrong. Nothing was un-zipped from locked.zip.")),
                 qPrintable(message));
    } else {
        QCOMPARE(message, QString());  // Cancel says nothing more; success says nothing at all
    }
}

}  // namespace

void TestUnzipPassword::unzip_data()
{
    addAnswerRows();
}

void TestUnzipPassword::unzip()
{
    QFETCH(Maker, maker);
    QFETCH(Answers, answers);
    QFETCH(bool, opens);

    WizardDriver driver;
    ScriptedDialogService dialogs;
    driver.open(makeArchive(driver, maker));
    QCOMPARE(driver.rows(), 3);
    driver.click("btnUnzipToFolder");
    const QString dest = driver.work() + QStringLiteral("/locked");
    // The proposed folder is the archive's name without its extension, beside the archive and with
    // a closing slash.
    QCOMPARE(driver.child<QLineEdit>("txtDestFolder")->text(), dest + QLatin1Char('/'));

    dialogs.answerButton(DialogButton::Yes);  // create the proposed folder: asked first
    answer(dialogs, answers);
    driver.click("btnNext");

    QCOMPARE(dialogs.shown().front().caption, QStringLiteral("Directory Not Found"));
    if (opens) {
        QCOMPARE(driver.pageName(), QStringLiteral("pnlDone"));
        QCOMPARE(filesBelow(dest), (QStringList{"docs/manual.txt", "readme.txt", "setup.exe"}));
        for (const FixtureEntry &e : kFiles)
            QCOMPARE(readFile(dest + QLatin1Char('/') + e.name), e.data);
        QVERIFY(!driver.wizard()->HasErrors());
    } else {
        QCOMPARE(driver.pageName(), QStringLiteral("pnlUnzip"));
        QVERIFY2(!QFileInfo::exists(dest), "nothing is extracted, and the folder made for it is gone");
        // A rejected or cancelled password is not kept, so the next run starts without one.
        QCOMPARE(driver.wizard()->zmUnZip->Password(), QString());
    }
    checkPrompts(dialogs, answers, opens);
    QCOMPARE(countShown(dialogs, Kind::Modal), 0);  // no error list either way
    QVERIFY(!driver.wizard()->isRunning());
    // One comparison covers both outcomes: the button is off on the closing page after success and
    // on again when the wizard stays on page 2.
    QCOMPARE(driver.enabled("btnNext"), !opens);  // page 2 stays usable
}

void TestUnzipPassword::install_data()
{
    addAnswerRows();
}

void TestUnzipPassword::install()
{
    QFETCH(Maker, maker);
    QFETCH(Answers, answers);
    QFETCH(bool, opens);

    WizardDriver driver;
    ScriptedDialogService dialogs;
    RecordingOpener opener;
    driver.open(makeArchive(driver, maker));
    QVERIFY(driver.enabled("btnInstall"));
    answer(dialogs, answers);
    driver.click("btnInstall");

    const QString folder = driver.installFolder();
    if (opens) {
        QCOMPARE(filesBelow(folder), (QStringList{"docs/manual.txt", "readme.txt", "setup.exe"}));
        QCOMPARE(readFile(folder + QStringLiteral("/setup.exe")), kFiles[2].data);
        // Whether the program is started directly or opened as a document is not the point here,
        // so the two lists are added up and exactly one launch is expected.
        QCOMPARE(opener.started.size() + opener.opened.size(), 1);
    } else {
        // Only files are looked for, so this holds whether or not the empty install folder is
        // still there.
        QCOMPARE(filesBelow(folder), QStringList());
        QVERIFY(opener.started.isEmpty() && opener.opened.isEmpty());
    }
    checkPrompts(dialogs, answers, opens);
    // Install ends on the page it began on, whether the password was right or not, and can be
    // pressed again.
    QCOMPARE(driver.pageName(), QStringLiteral("pnlSelectAction"));
    QVERIFY(driver.enabled("btnInstall"));
}

void TestUnzipPassword::lockMarksEncryptedRowsOnly()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    const QString plain = driver.work() + QStringLiteral("/plain.zip");
    // "docs/" with no data is a folder entry. It gets a row of its own and must not carry a lock.
    QVERIFY(ZipFixture::write(plain, {{"docs/", {}}, {"docs/a.txt", "a"}}));
    const QString sevenZip = driver.work() + QStringLiteral("/aes.zip");
    QString error;
    QVERIFY2(ZipFixture::write7zAes(sevenZip, kFiles, kPassword, &error), qPrintable(error));

    const struct {
        QString archive;
        QList<bool> locked;
    } cases[] = {
        {makeMixedArchive(driver), {false, true}},
        {plain, {false, false}},
        {sevenZip, {true, true, true}},
    };
    // QIcon has no equality operator, so icons are recognised by cacheKey, which copies share. A
    // null icon has key 0 and would match any other null icon, hence the check that follows.
    const qint64 lockKey = ContentsModel::lockIcon().cacheKey();
    QVERIFY(!ContentsModel::lockIcon().isNull());
    for (const auto &c : cases) {
        driver.open(c.archive);
        QAbstractItemModel *model = driver.child<QTreeView>("lvContents")->model();
        QCOMPARE(model->rowCount(), int(c.locked.size()));
        for (int row = 0; row < model->rowCount(); ++row) {
            const QVariant icon = model->index(row, ContentsModel::ColFile).data(Qt::DecorationRole);
            // A row without an icon yields an invalid variant; canConvert is then false and the
            // row counts as not locked.
            const bool locked = icon.canConvert<QIcon>() && icon.value<QIcon>().cacheKey() == lockKey;
            QVERIFY2(locked == c.locked[row], qPrintable(c.archive + QStringLiteral(" row %1").arg(row)));
            const QString tip = model->index(row, ContentsModel::ColFile).data(Qt::ToolTipRole).toString();
            QCOMPARE(tip.contains(QStringLiteral("password")), c.locked[row]);
            // The lock belongs to the file column alone, so each later column must have no
            // decoration at all.
            for (int column = ContentsModel::ColSize; column < ContentsModel::ColumnCount; ++column)
                QVERIFY(model->index(row, column).data(Qt::DecorationRole).isNull());
        }
    }
    // Listing encrypted archives asks nothing: the names can be read without the password.
    QCOMPARE(dialogs.shown().size(), size_t(0));
}

void TestUnzipPassword::plainSelectionNeedsNoPassword()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    driver.open(makeMixedArchive(driver));
    const QString dest = driver.work() + QStringLiteral("/mixed");

    // Only the plain entry: no question.
    driver.selectRows({0});
    driver.click("btnUnzipToFolder");
    // Having a row selected on page 1 makes page 2 start with the selected files as its choice.
    QVERIFY(driver.child<QRadioButton>("optSelectedFiles")->isChecked());
    // Only the first run needs this answer. By the second run the folder exists, so there only the
    // password is queued.
    dialogs.answerButton(DialogButton::Yes);
    driver.click("btnNext");
    QCOMPARE(driver.pageName(), QStringLiteral("pnlDone"));
    QCOMPARE(countShown(dialogs, Kind::InputText), 0);
    QCOMPARE(filesBelow(dest), QStringList{"plain.txt"});

    // Everything: now the password is wanted, and it opens the secret.
    driver.click("btnBack");
    driver.child<QRadioButton>("optAllFiles")->setChecked(true);
    dialogs.answerText(kPassword);
    driver.click("btnNext");
    // The count covers both runs, and the first contributed none, so the one question belongs to
    // this run.
    QCOMPARE(countShown(dialogs, Kind::InputText), 1);
    QCOMPARE(driver.pageName(), QStringLiteral("pnlDone"));
    QCOMPARE(readFile(dest + QStringLiteral("/secret.txt")), QByteArray("for few"));
}

void TestUnzipPassword::passwordIsKeptForTheNextRun()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    const QString archive = makeArchive(driver, Maker::Component);
    driver.open(archive);
    driver.click("btnUnzipToFolder");
    dialogs.answerButton(DialogButton::Yes);
    dialogs.answerText(kPassword);
    driver.click("btnNext");
    QCOMPARE(driver.pageName(), QStringLiteral("pnlDone"));

    // Again from the closing page: the same archive, no second question.
    driver.click("btnBack");
    driver.click("btnNext");
    QCOMPARE(driver.pageName(), QStringLiteral("pnlDone"));
    // Still one question after two runs: the accepted password was reused.
    QCOMPARE(countShown(dialogs, Kind::InputText), 1);

    // The archive handed over again is a new start: asked again.
    driver.wizard()->setZipFileName(archive);
    // Handing over the same path still clears the password; the reset does not depend on the name
    // having changed.
    QCOMPARE(driver.wizard()->zmUnZip->Password(), QString());
    // Cancel is enough here, since the test only needs to see the question asked: the count goes
    // from one to two.
    dialogs.answerText(std::nullopt);
    driver.click("btnInstall");
    QCOMPARE(countShown(dialogs, Kind::InputText), 2);
}

// The password is proved on readme.txt, the smallest entry. Under WinZip AES its
// verifier already accepted the password, so data that then fails its authentication
// code is damage: the run goes on and reports it, and the user is not asked again.
void TestUnzipPassword::damagedAesEntryIsNotTakenForAWrongPassword()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    const QString archive = makeArchive(driver, Maker::SevenZipAes);
    QByteArray bytes = readFile(archive);
    qsizetype firstCipherByte = -1;
    // Zip fields are little-endian. The casts to quint8 keep bytes above 0x7F from being
    // sign-extended: 0x90 0x01 gives 0x0190, which is 400.
    const auto u16 = [&](qsizetype at) { return int(quint8(bytes[at])) | int(quint8(bytes[at + 1])) << 8; };
    // Walks the local file headers by their signature until the one for readme.txt turns up. The
    // archive is not expected to list its entries in any set order.
    for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0; at = bytes.indexOf("PK\x03\x04", at + 4)) {
        // In a local file header the name length is at offset 26 and the extra field length at 28;
        // the name itself starts at 30.
        const int nameLength = u16(at + 26), extraLength = u16(at + 28);
        if (bytes.mid(at + 30, nameLength) == "readme.txt") {
            // With AES-256 the data starts with a 16-byte salt and a 2-byte verifier. For a header
            // at 0 and an extra field of 11 bytes this gives 0 + 30 + 10 + 11 + 18 = 69. Changing
            // an earlier byte would upset the password check instead of the data.
            firstCipherByte = at + 30 + nameLength + extraLength + 16 + 2;  // after salt and verifier
            break;
        }
    }
    // Stays -1 when no header for readme.txt was found, and then no byte may be touched.
    QVERIFY(firstCipherByte > 0);
    // XOR with 0x40 flips one bit, so the byte is sure to change while all lengths, the salt and
    // the verifier stay as they were.
    bytes[firstCipherByte] = char(bytes[firstCipherByte] ^ 0x40);
    {
        // The block closes the file before the wizard opens it, so the changed bytes are written
        // out by then.
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    driver.open(archive);
    driver.click("btnUnzipToFolder");
    dialogs.answerButton(DialogButton::Yes);
    dialogs.answerText(kPassword);
    driver.click("btnNext");

    QCOMPARE(countShown(dialogs, Kind::InputText), 1);
    for (const auto &shown : dialogs.shown())
        QVERIFY2(!shown.text.contains(QStringLiteral("password is wrong")), qPrintable(shown.text));
    QVERIFY(driver.wizard()->HasErrors());
    const QString dest = driver.work() + QStringLiteral("/locked");
    QCOMPARE(readFile(dest + QStringLiteral("/setup.exe")), kFiles[2].data);
    QVERIFY(!driver.wizard()->isRunning());
}

QTEST_MAIN(TestUnzipPassword)
#include "tst_unzippassword.moc"
