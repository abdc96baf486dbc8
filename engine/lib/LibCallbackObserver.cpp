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

// A message too long for the text field loses its middle, not its end: it
// starts with the file it is about and ends with the reason, and a path too
// deep to show whole must not cost the reason.
std::string LibCallbackObserver::fitMessage(std::string_view text)
{
    constexpr size_t Room = QVZIP_CALLBACK_TEXT_SIZE - 1;
    constexpr size_t HeadRoom = 128;
    constexpr std::string_view Gap = "...";
    if (text.size() <= Room)
        return std::string(text);
    const size_t head = fittingLength(text, HeadRoom);
    size_t tail = text.size() - (Room - head - Gap.size());
    while (tail < text.size() && (static_cast<unsigned char>(text[tail]) & 0xc0) == 0x80)
        ++tail;
    std::string fitted(text.substr(0, head));
    fitted += Gap;
    fitted += text.substr(tail);
    return fitted;
}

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
