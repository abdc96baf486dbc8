#pragma once

#include "FindFile.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qvzip {

// "Find Zip Files": searches a folder (and on request its subfolders) for a name
// pattern, lists what it finds and opens a found archive by a double-click. It sits in
// the main window in the place of the menu; the main window's "&Back" and "Close"
// buttons take part in its enabled states.
class FindZipFilesPanel : public QWidget {
    Q_OBJECT
public:
    explicit FindZipFilesPanel(QWidget *parent = nullptr);
    ~FindZipFilesPanel() override;
    FindZipFilesPanel(const FindZipFilesPanel &) = delete;
    FindZipFilesPanel &operator=(const FindZipFilesPanel &) = delete;

    // The main window's buttons that are disabled while a search runs.
    void setOuterButtons(QPushButton *back, QPushButton *exit);

    // Opening the panel: controls enabled, Look In set to the default zip folder,
    // the focus in the Named box. The pattern, the check box and earlier rows stay.
    void prepareToShow();
    // Enabled state of the boxes, browse, Back and Close; "&Find" or "Stop".
    void SetFindControlsEnabled(bool enabled);
    // The Find/Stop button's action (also Enter in either box).
    void FindNowClick();
    // Asks a running search to stop; it ends at its next look between entries.
    void StopSearch();
    bool isSearching() const { return FindFile1.Busy(); }
    // Double-click on the list: opens the selected row's archive.
    void OpenSelectedFile();

    // The first and last stops of the panel's Tab order.
    QWidget *firstField() const;
    QWidget *lastField() const;

    // Called with the full path of a found ".zip" file the user wants to open.
    std::function<void(const QString &zipFile)> OnOpenZipFile;

    QLabel *lblNamed = nullptr;
    QLineEdit *txtFindFileNamed = nullptr;
    QCheckBox *chkSubFolders = nullptr;
    QPushButton *btnFindNow = nullptr;
    QLabel *lblLookIn = nullptr;
    QLineEdit *txtLookIn = nullptr;
    QToolButton *btnBrowseFolder = nullptr;
    QTreeWidget *lvFiles = nullptr;
    QLabel *Label3 = nullptr;
    TFindFile FindFile1;

    static constexpr int kWidth = 380;
    static constexpr int kHeight = 226;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void browseFolder();
    void addFoundRow(const QString &folder, const QString &name);

    QPushButton *m_back = nullptr;
    QPushButton *m_exit = nullptr;
};

}  // namespace qvzip
