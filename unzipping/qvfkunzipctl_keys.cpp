// The unzipping wizard by keyboard: its Tab order, the field each page starts in and
// what Enter presses there. The rest is the panel's own (Boxes_keyboard.cpp).

#include "qvfkunzipctl.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeView>

namespace qvzip {

void TQVFKunzip::setUpKeyboard()
{
    // Each page's controls from top to bottom, then the strip from left to right.
    const QList<QWidget *> order = {lvContents,       txtDestFolder,  btnBrowseDestFolder, optAllFiles,
                                    optSelectedFiles, chkOverwrite,   chkUseFolderNames,   btnCancel,
                                    btnOpenZipFolder, btnInstall,     btnUnzipToFolder,    btnBack,
                                    btnNext,          btnClose};
    setUpPanelKeyboard(order);
}

QWidget *TQVFKunzip::stepFirstField() const
{
    switch (m_currentStep) {
    case 1: return lvContents;
    case 2: return txtDestFolder;
    case 3: return btnCancel;
    case 4: return btnOpenZipFolder;
    default: return nullptr;
    }
}

QAbstractButton *TQVFKunzip::stepDefaultButton() const
{
    switch (m_currentStep) {
    case 1:
        // The page's main action; Install only where there is nothing else to do.
        return btnUnzipToFolder->isEnabled() || !btnInstall->isEnabled() ? btnUnzipToFolder : btnInstall;
    case 2: return btnNext;  // "Un-Zip It!"
    case 3: return btnCancel;
    case 4: return btnOpenZipFolder;
    default: return nullptr;
    }
}

}  // namespace qvzip
