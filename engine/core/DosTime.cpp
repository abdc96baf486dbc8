/*
 * Converts between Unix seconds and the packed MS-DOS date and time, both ways through the
 * machine's local time zone.
 */
#include "DosTime.h"

#include <ctime>

namespace qvzip::engine {

uint32_t DosTime::fromUnix(int64_t seconds)
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local {};
    if (!localtime_r(&t, &local) || local.tm_year < 80)
        return (1u << 21) | (1u << 16);  // 1980-01-01 00:00, the earliest MS-DOS time
    // The seven-bit year ends at 1980 + 127 = 2107, so later times become the last one that fits,
    // 2107-12-31 23:59:58.
    if (local.tm_year > 207)
        local = std::tm { 58, 59, 23, 31, 11, 207, 0, 0, 0, 0, nullptr };
    // 2024-03-05 14:30:10 gives date 0x5865 and time 0x73C5. Seconds are halved, so odd ones lose
    // one.
    const uint32_t date = ((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday;
    const uint32_t time = (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2);
    return (date << 16) | time;
}

int64_t DosTime::toUnix(uint32_t dosDateTime)
{
    std::tm local {};
    local.tm_year = static_cast<int>((dosDateTime >> 25) & 0x7f) + 80;
    // Out-of-range fields are normalised by mktime: an all-zero value becomes 1979-11-30.
    local.tm_mon = static_cast<int>((dosDateTime >> 21) & 0x0f) - 1;
    local.tm_mday = static_cast<int>((dosDateTime >> 16) & 0x1f);
    local.tm_hour = static_cast<int>((dosDateTime >> 11) & 0x1f);
    local.tm_min = static_cast<int>((dosDateTime >> 5) & 0x3f);
    local.tm_sec = static_cast<int>((dosDateTime & 0x1f) * 2);
    // Lets mktime work out whether daylight saving applied.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    return t == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

} // namespace qvzip::engine
