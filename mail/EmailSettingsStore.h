#pragma once

#include "EmailSettings.h"

#include <QString>
#include <QStringList>

namespace qvzip {

// The e-mail settings store: the "email" settings of the user (SettingsStore), with the
// sections "Sender", "DNS", "POP", "Proxy", "Relay" and "addresses". Every value is text; a
// missing one reads as its default; a flag is on only when its text is exactly "1".
// "Relay" holds "Use", "Host", "Port", "Security" ("STARTTLS", "SSL/TLS" or "None"; any
// other text reads as STARTTLS), "UserName" and "Password".
// The POP and relay passwords are stored sealed for the user (DataProtection); a stored value that
// does not unseal is taken as the password in plain text, and sealed at the next save.
// A stored port that is not a whole number from 0 to 65535 reads as the default port
// (so the dialog still opens) and is written back as a number at the next save.
class EmailSettingsStore {
public:
    static EmailSettings Load();
    static void Save(const EmailSettings &settings);

    static QString SenderName();
    static QString SenderEmail();
    // Each written only when given (a field still showing its tip is not saved).
    static void SaveSender(const QString *name, const QString *email);

    // The recipient addresses used before (value names of "addresses"), trimmed, in the
    // store's order; AddAddress writes one (again) with a single space as its data.
    static QStringList AddressHistory();
    static void AddAddress(const QString &address);
};

}  // namespace qvzip
