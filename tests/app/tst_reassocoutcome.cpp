// "Re-associate .zip files" tells the user what reassoc did, or that it could not do
// its work, also when the About box has been closed by the time that is known.
#include "AboutZipForm.h"
#include "RecordingOpener.h"
#include "ScriptedDialogService.h"
#include "SharedRoutines.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace qvzip;
using namespace qvzip::test;

// No program is started here: RecordingOpener notes the request and later reports the outcome
// chosen by its failure text, where an empty text means success.
class TestReassocOutcome : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setApplicationDisplayName(QStringLiteral("Quorvane Free Fardelkit")); }

    void toldWhatHappened_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("closeFirst");  // the About box goes before the outcome arrives
        QTest::addColumn<QString>("told");     // after "... by running <program>"; empty: it worked
        // The failure text is handed in bare; the message wraps it as ": " + text + ".", which is
        // how the told column is built.
        const QString stopped =
            QStringLiteral("it stopped with status 1 and said: reassoc: /opt/qvzip/qvzip not found");
        QTest::newRow("it worked") << QString() << false << QString();
        QTest::newRow("it worked, box closed") << QString() << true << QString();
        QTest::newRow("it failed") << stopped << false << QStringLiteral(": ") + stopped + QLatin1Char('.');
        QTest::newRow("it failed, box closed") << stopped << true << QStringLiteral(": ") + stopped + QLatin1Char('.');
        QTest::newRow("it could not start") << QStringLiteral("it could not be started (Permission denied)") << false
                                            << QStringLiteral(": it could not be started (Permission denied).");
    }
    void toldWhatHappened()
    {
        QFETCH(QString, failure);
        QFETCH(bool, closeFirst);
        QFETCH(QString, told);
        ScriptedDialogService dialogs;
        RecordingOpener opener;
        opener.failure = failure;
        // Held by pointer so that the box can be destroyed in the middle of the test, between the
        // request and its outcome.
        auto about = std::make_unique<TfrmAboutZip>();
        about->show();

        about->btnReAssociate->click();
        // The request may be recorded in either list; what counts is that there is exactly one.
        QCOMPARE(opener.opened.size() + opener.started.size(), 1);
        QVERIFY(dialogs.shown().empty());  // nothing is known yet
        if (closeFirst)
            about.reset();
        // The outcome arrives through the event loop, which this macro keeps running until the
        // count reaches 1.
        QTRY_COMPARE(opener.reported, 1);
        if (told.isEmpty()) {
            QCOMPARE(dialogs.messageTexts(), QStringList{TfrmAboutZip::ReassociatedText()});
            QVERIFY(TfrmAboutZip::ReassociatedText().contains(QLatin1String("opens .zip files")));
            return;
        }
        QCOMPARE(dialogs.messageTexts(),
                 QStringList{QStringLiteral("Could not re-associate .zip files by running ")
                             + TfrmAboutZip::ReassociationProgram() + told});
        QCOMPARE(dialogs.shown().back().caption, QApplication::applicationDisplayName());
        QCOMPARE(dialogs.shown().back().icon, DialogIcon::None);
        // After closeFirst the pointer is null, so the box may be looked at in the other case
        // only. There it must have stayed open.
        if (!closeFirst)
            QVERIFY(about->isVisible());
    }
};

QTEST_MAIN(TestReassocOutcome)
#include "tst_reassocoutcome.moc"
