#include "QVSMTPEmail.h"

#include "DialogService.h"
#include "SMTPEmailForm.h"

#include <QWidget>

#include <memory>

namespace qvzip {

TQVSMTPEmail::TQVSMTPEmail(QObject *parent) : QObject(parent) {}

TQVSMTPEmail::~TQVSMTPEmail() = default;

void TQVSMTPEmail::Execute()
{
    // The dialog stacks over the window the component belongs to, when it has one.
    QWidget *owner = nullptr;
    for (QObject *up = parent(); up && !owner; up = up->parent())
        owner = qobject_cast<QWidget *>(up);
    const auto form = std::make_unique<TfrmSMTPEmail>(owner ? owner->window() : nullptr);
    form->setSignature(Signature);
    form->setAdvertisementURL(AdvertisementURL);
    form->AttachmentList() << Attachments;
    dialogs().runModal(*form);
}

}  // namespace qvzip
