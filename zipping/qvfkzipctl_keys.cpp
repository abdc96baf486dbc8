// The zipping wizard by keyboard: its Tab order, the field each step starts in and
// what Enter presses there. The rest is the panel's own (Boxes_keyboard.cpp).

#include "qvfkzipctl.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QTreeWidget>

namespace qvzip {

void TQVFKzip::setUpKeyboard()
{
    // Each step's controls from top to bottom, then the strip from left to right.
    const QList<QWidget *> order = {txtZipFileName,   btnBrowseZipFile, chkSelfExtract,  btnAddFiles,
                                    btnAddFolder,     btnRemoveSelectedFiles, lvFiles,   trbCompression,
                                    chkIncludeFolderPaths, txtPassword, btnCancel,       btnDoEmail,
                                    btnDoFTP,         btnOpenZipFolder, btnBack,         btnNext,
                                    btnClose};
    setUpPanelKeyboard(order);
}

QWidget *TQVFKzip::stepFirstField() const
{
    switch (m_currentStep) {
    case 1: return txtZipFileName;
    case 2: return lvFiles->topLevelItemCount() > 0 ? static_cast<QWidget *>(lvFiles) : btnAddFiles;
    case 3: return trbCompression;
    case 4: return btnCancel->isEnabled() ? static_cast<QWidget *>(btnCancel) : btnBack;
    case 5: return btnDoEmail;
    default: return nullptr;
    }
}

QAbstractButton *TQVFKzip::stepDefaultButton() const
{
    switch (m_currentStep) {
    case 1:
    case 3: return btnNext;
    case 2: return btnNext->isEnabled() ? static_cast<QAbstractButton *>(btnNext) : btnAddFiles;
    case 4: return btnCancel->isEnabled() ? static_cast<QAbstractButton *>(btnCancel) : btnBack;
    case 5: return btnDoEmail;
    default: return nullptr;
    }
}

}  // namespace qvzip
