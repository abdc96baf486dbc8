/*
 * Builds a main window whose wizards are test panels and keeps a guarded pointer to each panel
 * made, so that a test can reach the latest one.
 */
#pragma once

#include "Boxes.h"
#include "TestWizardPanel.h"
#include "ZipMainForm.h"

#include <QPointer>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace qvzip::test {

// A main window whose two wizard factories make test panels and remember them.
struct MainWindowFixture {
    MainWindowFixture()
    {
        // The factories capture this, so the fixture must stay where it is while the window can
        // call them.
        window->setZippingWizardFactory([this](QWidget *owner) -> TBox * {
            auto *panel = TBox::create<TestWizardPanel>(owner);
            panel->setObjectName(QStringLiteral("zipping"));
            zipping.push_back(panel);
            return panel;
        });
        window->setUnzippingWizardFactory([this](QWidget *owner) -> TBox * {
            auto *panel = TBox::create<TestWizardPanel>(owner);
            panel->setObjectName(QStringLiteral("unzipping"));
            unzipping.push_back(panel);
            return panel;
        });
    }

    // Null before a panel was made, and again once the latest one is deleted, because QPointer
    // clears itself.
    TestWizardPanel *lastZipping() const { return zipping.empty() ? nullptr : zipping.back().data(); }
    TestWizardPanel *lastUnzipping() const { return unzipping.empty() ? nullptr : unzipping.back().data(); }

    std::unique_ptr<TfrmZipMain> window = std::make_unique<TfrmZipMain>();
    std::vector<QPointer<TestWizardPanel>> zipping;
    std::vector<QPointer<TestWizardPanel>> unzipping;
};

}  // namespace qvzip::test
