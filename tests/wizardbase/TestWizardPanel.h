#pragma once

#include "Boxes.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>

namespace qvzip::test {

// A wizard panel that honours the panel contract and records what the main window
// does with it. Back leaves it (first step), Close leaves it wanting to close.
class TestWizardPanel : public TBox {
    Q_OBJECT
public:
    explicit TestWizardPanel(QWidget *owner) : TBox(owner)
    {
        buildWizardSkeleton(QStringLiteral(":/images/zipwizard.svg"));
        lblStepCaption->setText(QStringLiteral("Test wizard"));
        OnCreate = [this](TBox *) {
            ++createCount;
            childrenAtCreate = int(findChildren<QWidget *>().size());
        };
        OnDestroy = [this](TBox *) { ++*destroyCounter(); };
        connect(btnBack, &QPushButton::clicked, this, [this] { leaveWizard(false); });
        connect(btnClose, &QPushButton::clicked, this, [this] { leaveWizard(true); });
    }

    void setZipFileName(const QString &name) override
    {
        TBox::setZipFileName(name);
        zipNames << name;
    }
    void AddFileEntry(const QString &path) override { entries << path; }
    bool isRunning() const override { return running; }

    void pressBack() { btnBack->click(); }
    void pressClose() { btnClose->click(); }

    // Counts OnDestroy of every test panel, so a test can see that a replaced panel
    // went through its destruction.
    static int *destroyCounter()
    {
        static int count = 0;
        return &count;
    }

    QStringList zipNames;
    QStringList entries;
    bool running = false;
    int createCount = 0;
    int childrenAtCreate = 0;
};

}  // namespace qvzip::test
