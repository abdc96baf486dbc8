#pragma once

namespace qvzip {

// How a message's body is sent: as HTML or as plain text.
enum class TContentType { ctHTML, ctPlainText };

}  // namespace qvzip
