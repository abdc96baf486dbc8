/*
 * Converts between Unix seconds and packed MS-DOS stamps through the C library's local time zone,
 * so results depend on the zone in effect. Seconds are stored halved, so an odd second comes back
 * one lower. The way back keeps a per-thread cache of converted hours.
 */
#include "DosTime.h"

#include <ctime>
#include <unordered_map>

namespace qvzip::engine {

uint32_t DosTime::fromUnix(int64_t seconds)
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local {};
    if (!localtime_r(&t, &local) || local.tm_year < 80)
        return (1u << 21) | (1u << 16);  // 1980-01-01 00:00, the earliest MS-DOS time
    // The year has seven bits counted from 1980, so 2107 is the last that fits; later times become
    // 2107-12-31 23:59:58.
    if (local.tm_year > 207)
        local = std::tm { 58, 59, 23, 31, 11, 207, 0, 0, 0, 0, nullptr };
    const uint32_t date = ((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday;
    const uint32_t time = (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2);
    return (date << 16) | time;
}

int64_t DosTime::toUnix(uint32_t dosDateTime)
{
    // mktime rereads the time zone on every call; archives hold many entries of
    // the same hour, so each hour is converted once.
    thread_local std::unordered_map<uint32_t, int64_t> hours;
    // Dropping the low 11 bits (minutes and halved seconds) leaves date and hour: 13:45:20 and
    // 13:05:00 of one day share a key.
    const uint32_t hourKey = dosDateTime >> 11;
    auto it = hours.find(hourKey);
    if (it == hours.end()) {
        if (hours.size() > 4096)
            hours.clear();
        std::tm local {};
        local.tm_year = static_cast<int>((dosDateTime >> 25) & 0x7f) + 80;
        local.tm_mon = static_cast<int>((dosDateTime >> 21) & 0x0f) - 1;
        local.tm_mday = static_cast<int>((dosDateTime >> 16) & 0x1f);
        local.tm_hour = static_cast<int>((dosDateTime >> 11) & 0x1f);
        local.tm_isdst = -1;
        const std::time_t t = std::mktime(&local);
        // A failed conversion is cached as 0, so it is not tried again while the cache holds it.
        it = hours.emplace(hourKey, t == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(t)).first;
    }
    if (it->second == 0)
        return 0;
    return it->second + ((dosDateTime >> 5) & 0x3f) * 60 + (dosDateTime & 0x1f) * 2;
}

} // namespace qvzip::engine
