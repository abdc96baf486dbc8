#pragma once

namespace qvzip {

// What a delivery worker reports for one recipient (the Err of OnEMailProcessed): 0 when
// the message was delivered, one of the negative codes below for what went wrong on our
// side, or else the server's reply code (4xx, 5xx) or a network code (NetResult.h). The
// numbers are the component's interface: status texts and callers key on them.
enum class RecipientResult : int {
    Delivered = 0,
    NoMailHost = -1,       // the MX query failed, or its first answer record is no MX record
    TimedOut = -2,         // no activity for longer than TimeOut (not while waiting for DNS)
    OpenRefused = -3,      // the SMTP client would not start the open step (connect, HELO)
    RcptToRefused = -4,    // the SMTP client would not issue RCPT TO
    MailFromRefused = -5,  // the SMTP client would not issue MAIL FROM
    QuitRefused = -6,      // the SMTP client would not issue QUIT
    DataRefused = -7,      // the SMTP client would not issue DATA
    Aborted = -8,          // stopped through the component's Abort
    DnsSilent = -9,        // every DNS server timed out
};

constexpr int code(RecipientResult r) { return static_cast<int>(r); }

// The lowest of the codes above; anything lower is not one of ours.
inline constexpr int kLowestRecipientResult = code(RecipientResult::DnsSilent);

}  // namespace qvzip
