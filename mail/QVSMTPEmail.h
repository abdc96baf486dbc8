#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace qvzip {

class TfrmSMTPEmail;

// Sends files by e-mail: the caller fills Attachments, Signature and AdvertisementURL
// and calls Execute, which shows the send-mail dialog modally (through dialogs()) and
// returns when it is closed. The dialog is made for each Execute and gone after it;
// Execute tells the caller nothing of what happened in it.
class TQVSMTPEmail : public QObject {
    Q_OBJECT
public:
    explicit TQVSMTPEmail(QObject *parent = nullptr);
    ~TQVSMTPEmail() override;
    TQVSMTPEmail(const TQVSMTPEmail &) = delete;
    TQVSMTPEmail &operator=(const TQVSMTPEmail &) = delete;

    QStringList Attachments;   // paths of the files to attach
    QString Signature;         // appended to every message's text
    QString AdvertisementURL;  // opened by the dialog's advertisement picture

    void Execute();
};

}  // namespace qvzip
