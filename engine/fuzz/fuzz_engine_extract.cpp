// Reads an archive from memory, tests every entry, and extracts it into a
// scratch folder, checking that nothing appears outside that folder.

#include "ArchiveExtractor.h"
#include "EntryPath.h"
#include "MemorySource.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace qvzip::engine;

namespace {

// Says yes to each overwrite question, so a run with OverwritePolicy::Ask needs nobody to answer
// it.
class QuietObserver final : public ProgressObserver {
public:
    bool confirmOverwrite(std::string_view) override { return true; }
};

// A failed remove returns nonzero, which makes nftw stop the walk there.
int removeOne(const char *path, const struct stat *, int, struct FTW *)
{
    ::chmod(path, 0700);
    return ::remove(path);
}

// Removes `path` itself along with its contents. FTW_DEPTH visits children before their folder, so
// each folder is empty when its turn comes; FTW_PHYS keeps the walk from following links.
void emptyFolder(const std::string &path)
{
    ::nftw(path.c_str(), removeOne, 32, FTW_DEPTH | FTW_PHYS);
}

// Created on first use and removed at exit; never destroyed, so the exit
// handler can still read it.
const std::string &scratchRoot()
{
    static const std::string *root = [] {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/qvzip-fuzz-XXXXXX";
        const char *made = ::mkdtemp(pattern);
        if (!made)
            std::abort();
        auto *path = new std::string(made);
        std::atexit([] { emptyFolder(scratchRoot()); });
        return path;
    }();
    return *root;
}

// Counts `path` itself too, so an empty folder gives 1.
size_t countBelow(const std::string &path)
{
    // Static because nftw takes a plain function pointer, so the lambda cannot capture a local.
    static size_t count;
    count = 0;
    ::nftw(path.c_str(), [](const char *, const struct stat *, int, struct FTW *) { ++count; return 0; }, 32, FTW_PHYS);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ArchiveExtractor archive;
    if (archive.open(std::make_unique<MemorySource>(data, size)) != EngineError::None)
        return 0;
    for (const EntryInfo &entry : archive.entries()) {
        std::vector<std::string> parts;
        std::string reason;
        // Where a backslash does not separate folders it may stay inside a part, so the check
        // below depends on the host.
        const bool backslashSeparates = EntryPath::backslashSeparates(entry.hostSystem());
        if (EntryPath::clean(entry.name, entry.hostSystem(), parts, reason))
            for (const std::string &part : parts)
                if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos
                    || (backslashSeparates && part.find('\\') != std::string::npos))
                    std::abort();
        // The answer is ignored; the call only has to survive any name, including one that clean()
        // refused.
        EntryPath::linkTargetStaysInside(entry.name, parts.size());
    }
    QuietObserver observer;
    ExtractOptions options;
    options.password = "password";
    options.testOnly = true;
    archive.extract(options, observer);

    if (archive.entries().size() <= 64) {
        // The scratch root holds one folder, dest; anything else is an escape.
        const std::string dest = scratchRoot() + "/dest";
        ::mkdir(dest.c_str(), 0700);
        options.testOnly = false;
        options.destination = dest;
        options.overwrite = OverwritePolicy::Ask;
        archive.extract(options, observer);
        const size_t total = countBelow(scratchRoot());
        const size_t inside = countBelow(dest);
        // With two files in dest, inside is 3 and total 4; a stray file beside dest makes total 5.
        if (total != inside + 1)
            std::abort();
        // Removes dest as well, so the next input starts with a new one.
        emptyFolder(dest);
    }
    return 0;
}
