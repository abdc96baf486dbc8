/*
 * Makes names that carry the pid of the process using them, reads the pid back out of such a name,
 * and clears a folder of leftovers by it. The clearing lists the folder, takes the owner from each
 * entry's name and unlinks those whose owner no longer runs. Making and parsing rely on the same
 * prefix and suffix.
 */
#include "PartFiles.h"

#include "RetryOnEintr.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace qvzip::engine {

namespace {

constexpr std::string_view Prefix = ".qvz-";
constexpr std::string_view Suffix = ".part";
constexpr size_t ListingBufferSize = 32 * 1024;

// A run of decimal digits at the start of text, or nothing.
std::string_view digits(std::string_view text)
{
    size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9')
        ++n;
    return text.substr(0, n);
}

// Signal 0 delivers nothing and only checks that the process exists.
bool isRunning(pid_t pid)
{
    // EPERM: it runs, under another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

std::string PartFiles::newName()
{
    // Not cached: a forked child must name its parts by its own pid.
    static std::atomic<unsigned> counter { 0 };
    return std::string(Prefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++) + std::string(Suffix);
}

// ".qvz-41-7.part" loses its prefix, yields pid 41 and counter 7, and must then end in exactly
// ".part".
pid_t PartFiles::ownerOf(std::string_view name)
{
    if (name.substr(0, Prefix.size()) != Prefix)
        return 0;
    name.remove_prefix(Prefix.size());
    const std::string_view pid = digits(name);
    // Nine digits at most keep the value within a 32-bit pid_t. The size comparison has to come
    // before the index, which would otherwise read past the end.
    if (pid.empty() || pid.size() > 9 || pid.size() == name.size() || name[pid.size()] != '-')
        return 0;
    name.remove_prefix(pid.size() + 1);
    const std::string_view counter = digits(name);
    if (counter.empty() || name.substr(counter.size()) != Suffix)
        return 0;
    pid_t value = 0;
    for (char c : pid)
        value = value * 10 + (c - '0');
    return value;
}

void PartFiles::removeStale(int folderFd)
{
    std::vector<char> listing(ListingBufferSize);
    // Copies, because the next read overwrites the listing buffer that holds the names.
    std::vector<std::string> stale;
    for (;;) {
        const ssize_t n = retryOnEintr([&] { return ::getdents64(folderFd, listing.data(), listing.size()); });
        if (n <= 0)
            break;
        for (size_t at = 0; at < static_cast<size_t>(n);) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(listing.data() + at);
            at += entry->d_reclen;
            // Owner 0 must not reach kill(), where pid 0 means the caller's whole process group.
            const pid_t owner = ownerOf(entry->d_name);
            if (owner > 0 && !isRunning(owner))
                stale.emplace_back(entry->d_name);
        }
    }
    for (const std::string &name : stale)
        ::unlinkat(folderFd, name.c_str(), 0);
}

} // namespace qvzip::engine
