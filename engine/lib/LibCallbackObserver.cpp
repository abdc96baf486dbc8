#include "LibCallbackObserver.h"

#include <climits>
#include <cstring>

namespace qvzip::engine {

namespace {

// Longest prefix of text that fits size bytes without splitting a UTF-8 sequence.
size_t fittingLength(std::string_view text, size_t size)
{
    if (text.size() <= size)
        return text.size();
    size_t n = size;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80)
        --n;
    return n;
}

} // namespace

bool LibCallbackObserver::send(int32_t action, int32_t code, uint64_t number, std::string_view text)
{
    if (!m_callback)
        return true;
    LibCallbackInfo info;
    std::memset(&info, 0, sizeof info);
    info.Caller = m_caller;
    info.Action = action;
    info.ErrorCode = code;
    info.Number = number > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(number);
    info.WideNumber = number > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(number);
    const size_t length = fittingLength(text, QVZIP_CALLBACK_TEXT_SIZE - 1);
    if (length != 0)  // an empty text may have no storage at all: memcpy wants a real pointer
        std::memcpy(info.Text, text.data(), length);
    return m_callback(&info) == 0;
}

} // namespace qvzip::engine
