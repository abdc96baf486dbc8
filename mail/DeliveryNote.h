#pragma once

#include <QString>

namespace qvzip {

// What a failed connection suggests about TLS on the port: the server waited without a
// greeting (or answered with TLS) and probably expects SSL/TLS from the start; or TLS
// from the start broke down at once and it probably speaks in clear there.
enum class TlsHint { None, ServerExpectsTls, ServerWithoutTls };

// How one recipient's delivery went, beyond its code.
struct DeliveryNote {
    // Delivered (code 0) in clear because the exchanger's STARTTLS failed or was refused.
    bool sentInClear = false;
    TlsHint tlsHint = TlsHint::None;
    // A refusal (4xx or 5xx): the server's reply as it wrote it, code first.
    QString serverReply;
};

}  // namespace qvzip
