// The choice of encryption beside the password in step 3, through its controls:
// AES-256 unless chosen otherwise, the last choice remembered by the next
// wizard, the method of an existing archive's encrypted entries offered when
// adding to it, and what each choice writes as 7-Zip and unzip see it.

#include "WidgetTestKit.h"
#include "WizardTestKit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <memory>

using namespace qvzip;
using namespace qvzip::test;

namespace {

// On the button's circle, where a user clicks.
void clickChoice(QRadioButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// The "Method = " lines of 7-Zip's technical listing, one per file entry.
QStringList methodsOf(const QString &archive)
{
    const ToolResult r = runTool(QStringLiteral("7zz"), {QStringLiteral("l"), QStringLiteral("-slt"), archive});
    QStringList methods;
    for (const QString &line : r.output.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Method = ")))
            methods << line.mid(9).trimmed();
    return methods;
}

}  // namespace

class TestZipWizardPassword : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WizardHome> home;
    TQVFKzip *wizard = nullptr;

    QString work(const QString &name) const { return home->work() + QLatin1Char('/') + name; }
    void startOn(const QString &archive, const QStringList &files)
    {
        delete wizard;
        wizard = newWizard();
        FillWizard(wizard, archive, files);
    }
    void runWith(const QString &password, QRadioButton *choice)
    {
        wizard->txtPassword->setText(password);
        if (choice)
            clickChoice(choice);
        // With QVZIP_SCREENSHOT_DIR, the step as it stands (as tst_wizardlook does for every page).
        if (const QString folder = qEnvironmentVariable("QVZIP_SCREENSHOT_DIR"); !folder.isEmpty() && choice) {
            QDir().mkpath(folder);
            QCoreApplication::processEvents();
            wizard->window()->grab().save(folder + QStringLiteral("/zip3-") + choice->objectName() + QStringLiteral(".png"));
        }
        wizard->btnNext->click();  // "&Finish"
        QCOMPARE(wizard->CurrentStep(), 5);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/libzipdll.so")));
    }
    void init() { home = std::make_unique<WizardHome>(); }
    void cleanup()
    {
        delete wizard;
        wizard = nullptr;
        home.reset();
    }

    // Both choices with a line on who can open them; AES-256 first and chosen.
    void strongIsTheDefaultAndWaitsForAPassword()
    {
        startOn(work(QStringLiteral("a.zip")), {makeFile(work(QStringLiteral("in/a.txt")), 3000)});
        auto *strong = control<QRadioButton>(wizard, "rbStrongEncryption");
        auto *compatible = control<QRadioButton>(wizard, "rbCompatibleEncryption");
        QCOMPARE(strong->text(), QStringLiteral("S&trong (AES-256)"));
        QCOMPARE(compatible->text(), QStringLiteral("Co&mpatible (ZipCrypto)"));
        QVERIFY(strong->isChecked());
        QVERIFY(!compatible->isChecked());
        // The line under the choice says who can open the chosen method; each
        // button says it for its own.
        auto *note = control<QLabel>(wizard, "lblEncryptionNote");
        QVERIFY(note->text().contains(QStringLiteral("7-Zip")));
        QVERIFY(note->text().contains(QStringLiteral("Windows 11")));
        QCOMPARE(strong->toolTip(), note->text());
        QVERIFY(compatible->toolTip().contains(QStringLiteral("weak")));
        QVERIFY(!strong->isEnabled());
        QVERIFY(!compatible->isEnabled());
        QTest::keyClicks(wizard->txtPassword, QStringLiteral("pw"));
        QVERIFY(strong->isEnabled());
        QVERIFY(compatible->isEnabled());
        clickChoice(compatible);
        QCOMPARE(note->text(), compatible->toolTip());
        wizard->txtPassword->clear();
        QVERIFY(!strong->isEnabled());
    }

    void eachChoiceWritesItsMethod_data()
    {
        QTest::addColumn<bool>("compatible");
        QTest::addColumn<QString>("method");
        QTest::newRow("strong") << false << QStringLiteral("AES-256 Deflate");
        QTest::newRow("compatible") << true << QStringLiteral("ZipCrypto Deflate");
    }
    void eachChoiceWritesItsMethod()
    {
        QFETCH(bool, compatible);
        QFETCH(QString, method);
        const QString archive = work(QStringLiteral("out.zip"));
        startOn(archive, {makeFile(work(QStringLiteral("in/a.txt")), 30000)});
        runWith(QStringLiteral("s3cret"), compatible ? wizard->rbCompatibleEncryption : wizard->rbStrongEncryption);
        QCOMPARE(wizard->zmZip->AddEncryption(),
                 compatible ? AddEncryptionMethod::ZipCrypto : AddEncryptionMethod::Aes256);
        QCOMPARE(methodsOf(archive), QStringList{method});
        const ToolResult tested = unzipTest(archive, QStringLiteral("s3cret"));  // 7-Zip
        QVERIFY2(tested.exitCode == 0, qPrintable(tested.output));
        QVERIFY(unzipTest(archive, QStringLiteral("wrong")).exitCode != 0);
        // unzip reads the compatible one only.
        QCOMPARE(compatibleTest(archive, QStringLiteral("s3cret")).exitCode == 0, compatible);
    }

    // The next wizard starts from the choice of the last run with a password.
    void theLastChoiceIsRemembered()
    {
        startOn(work(QStringLiteral("one.zip")), {makeFile(work(QStringLiteral("in/a.txt")), 100)});
        runWith(QStringLiteral("pw"), wizard->rbCompatibleEncryption);
        startOn(work(QStringLiteral("two.zip")), {work(QStringLiteral("in/a.txt"))});
        QVERIFY(wizard->rbCompatibleEncryption->isChecked());
        runWith(QStringLiteral("pw"), wizard->rbStrongEncryption);
        startOn(work(QStringLiteral("three.zip")), {work(QStringLiteral("in/a.txt"))});
        QVERIFY(wizard->rbStrongEncryption->isChecked());
        // A run without a password chooses nothing.
        runWith(QString(), nullptr);
        startOn(work(QStringLiteral("four.zip")), {work(QStringLiteral("in/a.txt"))});
        QVERIFY(wizard->rbStrongEncryption->isChecked());
    }

    // Adding to an archive whose entries are encrypted offers their method,
    // whatever was remembered; the user may still change it, and coming back
    // to the step keeps that.
    void anExistingArchiveOffersItsMethod_data()
    {
        QTest::addColumn<bool>("firstCompatible");
        QTest::newRow("archive in ZipCrypto") << true;
        QTest::newRow("archive in AES-256") << false;
    }
    void anExistingArchiveOffersItsMethod()
    {
        QFETCH(bool, firstCompatible);
        const QString archive = work(QStringLiteral("existing.zip"));
        startOn(archive, {makeFile(work(QStringLiteral("in/a.txt")), 2000)});
        runWith(QStringLiteral("pw"), firstCompatible ? wizard->rbCompatibleEncryption : wizard->rbStrongEncryption);
        // Remembered: the other method.
        startOn(work(QStringLiteral("elsewhere.zip")), {work(QStringLiteral("in/a.txt"))});
        runWith(QStringLiteral("pw"), firstCompatible ? wizard->rbStrongEncryption : wizard->rbCompatibleEncryption);

        startOn(archive, {makeFile(work(QStringLiteral("in/b.txt")), 2000)});
        QCOMPARE(wizard->rbCompatibleEncryption->isChecked(), firstCompatible);
        QCOMPARE(wizard->rbStrongEncryption->isChecked(), !firstCompatible);
        wizard->txtPassword->setText(QStringLiteral("pw"));
        clickChoice(firstCompatible ? wizard->rbStrongEncryption : wizard->rbCompatibleEncryption);
        wizard->btnBack->click();
        wizard->btnNext->click();
        QCOMPARE(wizard->CurrentStep(), 3);
        QCOMPARE(wizard->rbCompatibleEncryption->isChecked(), !firstCompatible);

        // A new archive offers the remembered choice.
        startOn(work(QStringLiteral("fresh.zip")), {work(QStringLiteral("in/a.txt"))});
        QCOMPARE(wizard->rbCompatibleEncryption->isChecked(), !firstCompatible);
    }

    // By keyboard: Tab from the password reaches the checked choice, an arrow
    // key moves the choice, and Enter finishes with it.
    void theChoiceByKeyboard()
    {
        const QString archive = work(QStringLiteral("keys.zip"));
        startOn(archive, {makeFile(work(QStringLiteral("in/a.txt")), 5000)});
        QVERIFY(ShowActive(*wizard));
        TypeInto(wizard->txtPassword, QStringLiteral("pw"));
        QTest::keyClick(wizard->txtPassword, Qt::Key_Tab);
        QCOMPARE(FocusName(), QStringLiteral("rbStrongEncryption"));
        QCOMPARE(TabStops(Qt::Key_Tab),
                 (QStringList{"rbStrongEncryption", "btnBack", "btnNext", "btnClose", "trbCompression",
                              "chkIncludeFolderPaths", "txtPassword"}));
        QTest::keyClick(wizard->rbStrongEncryption, Qt::Key_Down);
        QVERIFY(wizard->rbCompatibleEncryption->isChecked());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(wizard->CurrentStep(), 5);
        QCOMPARE(methodsOf(archive), QStringList{QStringLiteral("ZipCrypto Deflate")});
    }
};

QTEST_MAIN(TestZipWizardPassword)
#include "tst_zipwizard_password.moc"
