#pragma once

#include "DeliveryNote.h"

#include <QString>
#include <QStringList>

namespace qvzip {

class TSmtpThread;

// What a delivery worker sees of the run it serves: the recipients, taken one after
// another, the message for each, and where a recipient's result and note and the
// worker's end are told. TSmtpRelayServer implements it for its workers.
//
// Any call may run the caller's handlers, which may abort the run or destroy it; a run
// that goes away first ends its workers and then tells each that it is gone.
class DeliveryRun {
public:
    // The index of the next recipient nobody has taken yet; -1 when none is left.
    virtual int TakeRecipient() = 0;
    virtual QString RecipientAddress(int recipientIndex) const = 0;
    // The message for the recipient: the run's subject and body, then whatever the get-data
    // handler makes of them and of `headerTo` (which comes in as the address).
    virtual void GetMessage(int recipientIndex, QString &headerTo, QString &subject, QStringList &body) = 0;

    // A recipient's result: 0 delivered, RecipientResult, or a server or network code.
    virtual void ReportResult(int recipientIndex, int result) = 0;
    // Kept beside the result; comes before it.
    virtual void NoteRecipient(int recipientIndex, const DeliveryNote &note) = 0;
    // The worker has nothing more to do; it deletes itself later.
    virtual void WorkerEnded(TSmtpThread *worker) = 0;

protected:
    DeliveryRun() = default;
    ~DeliveryRun() = default;
    DeliveryRun(const DeliveryRun &) = delete;
    DeliveryRun &operator=(const DeliveryRun &) = delete;
};

}  // namespace qvzip
