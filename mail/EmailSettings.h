#pragma once

#include "OutgoingMailServer.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace qvzip {

// The values the send-mail dialog keeps besides the message.
struct EmailSettings {
    QString Dns1;
    QString Dns2;
    QString PopHost;
    QString PopUserName;
    QString PopPassword;
    int PopPort = 110;
    bool CheckMailBeforeSending = false;
    QString ProxyHost;
    int ProxyPort = 80;
    bool UseProxy = false;
    // The outgoing mail server; off in a store written before it existed.
    OutgoingMailServer Relay;

    bool operator==(const EmailSettings &) const = default;
};

// The two built-in DNS servers (site settings "DefaultDns1", "DefaultDns2").
QString DefaultDns1();
QString DefaultDns2();

// A port written as a whole decimal number (spaces around it allowed) from 0 to 65535;
// nullopt for anything else.
std::optional<int> PortFromText(const QString &text);

}  // namespace qvzip
