#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace qvzip {

// "About": the program's name, its maker with links to the maker's and the hosting
// service's sites, and "Re-associate .zip files", which starts the program folder's
// "reassoc" to make qvzip the desktop's opener of zip files again.
class TfrmAboutZip : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAboutZip(QWidget *parent = nullptr);

    // What the user is told when reassoc has done its work.
    static QString ReassociatedText();
    // The re-association program next to qvzip.
    static QString ReassociationProgram();

    QLabel *lblAppName = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *HTMLabel1 = nullptr;
    QLabel *HTMLabel2 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *HTMLabel3 = nullptr;
    QPushButton *btnReAssociate = nullptr;
    QPushButton *btnOk = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

}  // namespace qvzip
