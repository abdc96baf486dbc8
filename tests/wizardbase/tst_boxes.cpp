/*
 * Exercises the base class of the wizard panels and the error list dialog. One helper panel counts
 * its creation and destruction, the other throws from both handlers. Panels are made with
 * TBox::create, because the handlers are assigned in the panel's own constructor and can fire no
 * earlier than its end. Where a message or dialog is expected, a scripted dialog service is set up
 * before the call that raises it and is questioned afterwards.
 */
#include "Boxes.h"
#include "FKErrorsForm.h"
#include "RecordingOpener.h"
#include "ScriptedDialogService.h"
#include "SiteSettings.h"
#include "TestWizardPanel.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>
#include <stdexcept>

using namespace qvzip;
using test::ScriptedDialogService;
using test::TestWizardPanel;

namespace {

// A panel whose creation and destruction handlers fail.
class FailingPanel : public TBox {
public:
    explicit FailingPanel(QWidget *owner) : TBox(owner)
    {
        buildWizardSkeleton(QString());
        OnCreate = [this](TBox *) {
            // Raised before the throw, so the count shows that the handler ran although it failed.
            ++created;
            throw std::runtime_error("create failed");
        };
        OnDestroy = [](TBox *) { throw std::runtime_error("destroy failed"); };
    }
    int created = 0;
};

}  // namespace

class TestBoxes : public QObject {
    Q_OBJECT
private slots:
    void createParentsAndFiresOnCreateOnceAfterChildren()
    {
        QWidget owner;
        auto *panel = TBox::create<TestWizardPanel>(&owner);
        QCOMPARE(panel->parentWidget(), &owner);
        QCOMPARE(panel->createCount, 1);
        // Every child of the skeleton existed when OnCreate ran.
        QVERIFY(panel->childrenAtCreate >= 8);
        // Equal counts mean that no child widget was added after OnCreate had run.
        QCOMPARE(panel->childrenAtCreate, int(panel->findChildren<QWidget *>().size()));
    }

    void skeletonHasTheCommonLayout()
    {
        QWidget owner;
        auto *panel = TBox::create<TestWizardPanel>(&owner);
        QCOMPARE(panel->btnBack->text(), QStringLiteral("&Back"));
        QCOMPARE(panel->btnNext->text(), QStringLiteral("&Next"));
        QCOMPARE(panel->btnClose->text(), QStringLiteral("Close"));
        QVERIFY(panel->lblStepCaption->font().bold());
        QCOMPARE(panel->lblStepCaption->font().pixelSize(), 16);
        QCOMPARE(panel->Image1->size(), QSize(115, 226));
        QVERIFY(!panel->Image1->pixmap().isNull());
        QVERIFY(panel->minimumSize().width() >= TBox::kWidth);
        QVERIFY(panel->minimumSize().height() >= TBox::kHeight);
        QCOMPARE(panel->pnlButtonHost->height(), 41);
        QVERIFY(panel->lblMoreLink->text().contains(QStringLiteral("Click Here to get more")));
        QVERIFY(panel->lblMoreLink->text().contains(QStringLiteral("really Cool Software")));
        QVERIFY(panel->lblMoreLink->text().endsWith(QStringLiteral("  \u00AB")));
        // Back, Next and Close, left to right.
        panel->resize(TBox::kWidth, TBox::kHeight);
        // The x positions compared below come from the layout, which has surely placed the buttons
        // once the window is exposed.
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QVERIFY(panel->btnBack->x() < panel->btnNext->x());
        QVERIFY(panel->btnNext->x() < panel->btnClose->x());
    }

    void moreLinkOpensMakerSite()
    {
        test::RecordingOpener opener;
        QWidget owner;
        auto *panel = TBox::create<TestWizardPanel>(&owner);
        // The signal is emitted directly, which stands for a click on the link without needing its
        // position in the text.
        emit panel->lblMoreLink->linkActivated(siteSettings().MakerSiteUrl);
        QCOMPARE(opener.opened, QStringList{siteSettings().MakerSiteUrl});
    }

    void leavingSetsWantsToCloseBeforeNotifying()
    {
        QWidget owner;
        auto *panel = TBox::create<TestWizardPanel>(&owner);
        QList<bool> seen;
        // The flag is read inside the notification, so setting it afterwards would be noticed:
        // Close must yield true, and Back after it must turn it to false again.
        panel->OnCancelWizard = [&seen](TBox *sender) { seen << sender->WantsToClose; };
        panel->pressClose();
        panel->pressBack();
        QCOMPARE(seen, (QList<bool>{true, false}));
    }

    void destroyFiresOnDestroyOnce()
    {
        // The counter is static and shared by every test panel, so the checks compare with its
        // value at the start instead of with fixed numbers.
        const int before = *TestWizardPanel::destroyCounter();
        QWidget owner;
        auto *panel = TBox::create<TestWizardPanel>(&owner);
        TBox::destroy(panel);
        QCOMPARE(*TestWizardPanel::destroyCounter(), before + 1);
        // Destruction by the owner fires it as well.
        TBox::create<TestWizardPanel>(&owner);
        delete TBox::create<TestWizardPanel>(nullptr);
        // The panel destroyed above and the one deleted directly make two; the panel that belongs
        // to the owner lives until the end of the test and is not counted yet.
        QCOMPARE(*TestWizardPanel::destroyCounter(), before + 2);
        TBox::destroy(nullptr);
    }

    void errorsInHandlersAreReportedAndDoNotStop()
    {
        ScriptedDialogService dialogs;
        QWidget owner;
        QPointer<FailingPanel> panel = TBox::create<FailingPanel>(&owner);
        QVERIFY(panel);
        QCOMPARE(panel->created, 1);
        QVERIFY(panel->btnClose);  // creation completed
        TBox::destroy(panel.data());
        // The QPointer turns null when its object is deleted, which shows that the throwing
        // OnDestroy did not keep the panel alive.
        QVERIFY(panel.isNull());
        QCOMPARE(dialogs.messageTexts(), (QStringList{QStringLiteral("create failed"), QStringLiteral("destroy failed")}));
        QCOMPARE(dialogs.shown().front().icon, DialogIcon::Critical);
    }

    void errorListShowsOneMessagePerLine()
    {
        ScriptedDialogService dialogs;
        QString memo;
        QString caption;
        // Registered before showErrors, which runs the dialog. Caption and text are copied out
        // here, while the dialog still exists, and the press on OK supplies the result to return.
        dialogs.answerModal([&](QDialog &dialog) {
            caption = dialog.windowTitle();
            memo = dialog.findChild<QPlainTextEdit *>(QStringLiteral("memoErrors"))->toPlainText();
            dialog.findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
            return dialog.result();
        });
        TfrmFKErrors::showErrors(nullptr, {QStringLiteral("first error"), QStringLiteral("second error")});
        QCOMPARE(caption, QStringLiteral("Errors"));
        QCOMPARE(memo, QStringLiteral("first error\nsecond error"));
        QCOMPARE(dialogs.shown().front().dialogClass, QStringLiteral("qvzip::TfrmFKErrors"));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Set between the creation of the application and the test run, a place QTEST_MAIN would not
    // offer.
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvane Free Fardelkit"));
    TestBoxes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_boxes.moc"
