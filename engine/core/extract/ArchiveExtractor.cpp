/*
 * Opens a zip archive, reads its directory and extracts or tests the chosen entries.
 * ArchiveExtractor keeps the source and the directory; each extract() call builds an
 * ExtractionRun, which selects entries, locates their data, looks for overlaps and then handles
 * the entries one at a time. Data flows from the decoder through an EntryOutput into a file, a
 * link target or nowhere. The bool methods of the run mostly answer whether to go on, not whether
 * the entry succeeded: failures are counted in m_result, and cancellation is held in m_stepper,
 * which the loop checks before each entry.
 */
#include "ArchiveExtractor.h"

#include "AtomicFile.h"
#include "CentralDirectory.h"
#include "DestinationFolder.h"
#include "EntryDecoder.h"
#include "EntryPath.h"
#include "EntrySelection.h"
#include "FileSource.h"
#include "PartFiles.h"
#include "ProcessUmask.h"
#include "ProgressStepper.h"
#include "RetryOnEintr.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qvzip::engine {

namespace {

// A target of exactly 4096 bytes is still accepted by MemoryOutput; one more byte makes its
// write() fail.
constexpr size_t MaxLinkTarget = 4096;

// Passes the decoder's progress on to the run's stepper; the derived classes differ only in where
// the bytes go. The stepper is held by reference and must outlive the output.
class StepOutput : public EntryOutput {
public:
    explicit StepOutput(ProgressStepper &stepper) : m_stepper(stepper) {}
    bool progress(uint64_t bytes) override { return m_stepper.add(bytes); }

private:
    ProgressStepper &m_stepper;
};

// For testing: the entry is decoded in full, so its errors show, but nothing is kept.
class DiscardOutput final : public StepOutput {
public:
    using StepOutput::StepOutput;
    bool write(const uint8_t *, size_t) override { return true; }
};

// Collects a symbolic link's target, which the archive stores as the entry's data. The limit is
// checked before appending, so an entry posing as a link cannot fill memory.
class MemoryOutput final : public StepOutput {
public:
    using StepOutput::StepOutput;
    bool write(const uint8_t *data, size_t length) override
    {
        if (bytes.size() + length > MaxLinkTarget)
            return false;
        bytes.append(reinterpret_cast<const char *>(data), length);
        return true;
    }
    std::string bytes;
};

// Writes to a descriptor it does not own; the caller closes it.
class FileOutput final : public StepOutput {
public:
    FileOutput(ProgressStepper &stepper, int fd) : StepOutput(stepper), m_fd(fd) {}
    bool write(const uint8_t *data, size_t length) override
    {
        // write() may take only part of the data, so the rest is offered again until nothing is
        // left.
        while (length > 0) {
            const ssize_t n = retryOnEintr([&] { return ::write(m_fd, data, length); });
            if (n <= 0) {
                // Saved at once, as later calls may change errno before the message is made.
                m_error = n < 0 ? errno : ENOSPC;  // a write of nothing: no room
                return false;
            }
            data += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }
    // errno of the write that failed.
    int error() const { return m_error; }

private:
    int m_fd;
    int m_error = 0;
};

std::string withReason(const char *what, int error) { return std::string(what) + ": " + std::strerror(error); }

// True for names made of dots and slashes that stay in the destination, such as "." and "./". An
// empty name, one starting with a slash and one containing ".." give false and go through the
// usual name check.
bool isDestinationItself(const std::string &name)
{
    if (name.empty() || name[0] == '/')
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] != '.' && name[i] != '/')
            return false;
    return name.find("..") == std::string::npos;
}

// "*.*" stands for every entry here, also for names without a dot.
bool isAllSpec(const std::string &spec) { return spec.empty() || spec == "*" || spec == "*.*"; }

// O_EXCL makes creation fail rather than open something already there, so a file opened with these
// flags is new and may be removed again on failure.
constexpr int NewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

} // namespace

// Everything one extract() call needs; lives for that call.
class ExtractionRun {
public:
    ExtractionRun(const ByteSource &source, const CentralDirectory &directory, const ExtractOptions &options,
                  ProgressObserver &observer)
        : m_source(source), m_directory(directory), m_options(options), m_observer(observer), m_stepper(observer)
    {
        // A file whose entry stores no mode gets 0666 less the umask, as any
        // new file. When the mask cannot be read, the file is created 0666 and
        // the kernel takes the mask off.
        if (!m_options.testOnly) {
            m_umask = ProcessUmask::read();
            // With a umask of 022 this gives 0666 & ~022 = 0644.
            m_newFileMode = m_umask ? 0666 & ~*m_umask : 0666;
        }
    }

    ExtractResult run();

private:
    std::vector<size_t> select();
    void findOverlaps();
    bool report(const EntryInfo &entry, EngineError code, const std::string &detail);
    bool processEntry(const EntryInfo &entry, bool overlapping);
    bool extractDirectory(const EntryInfo &entry, const std::vector<std::string> &components);
    bool extractFile(const EntryInfo &entry, const std::vector<std::string> &components);
    bool placeFile(const EntryInfo &entry, int folderFd, const std::vector<std::string> &components);
    bool writeLink(const EntryInfo &entry, int folderFd, const std::vector<std::string> &components, bool replacing);
    // Finds the index from the entry's address, so entry must be a reference into
    // m_directory.entries(); a copy would give a meaningless index. decode() relies on the same
    // rule.
    const std::string &nameOf(const EntryInfo &entry) const
    {
        return m_directory.name(static_cast<size_t>(&entry - m_directory.entries().data()));
    }
    bool writeNewFile(const EntryInfo &entry, int folderFd, const std::string &name, UniqueFd fd);
    bool replaceFile(const EntryInfo &entry, int folderFd, const std::string &name);
    EngineError fill(const EntryInfo &entry, int fd, std::string &problem);
    bool settle(const EntryInfo &entry, EngineError code, const std::string &problem);
    mode_t fileMode(const EntryInfo &entry) const;
    bool umaskNarrowed(const EntryInfo &entry) const;
    bool shouldWrite(const EntryInfo &entry, int folderFd, const std::string &name, const std::string &relative,
                     bool &skip, bool &replacing);

    const ByteSource &m_source;
    const CentralDirectory &m_directory;
    const ExtractOptions &m_options;
    ProgressObserver &m_observer;
    ProgressStepper m_stepper;
    DestinationFolder m_destination;
    EntryDecoder m_decoder;
    std::vector<std::string> m_unmatched;  // reported after the totals
    // Indexed like the directory's entries, not like the chosen ones, as are the two vectors
    // below.
    std::vector<bool> m_overlapping;
    // Where each entry's data starts and its local header's time; 0 when the
    // local header is missing.
    std::vector<uint64_t> m_dataOffsets;
    std::vector<uint16_t> m_localTimes;
    mode_t m_newFileMode = 0666;
    std::optional<mode_t> m_umask;  // empty when it cannot be read
    ExtractResult m_result;
    EngineError decode(const EntryInfo &entry, EntryOutput &output);
};

// Returns indexes into the directory's entries. One spec that means everything makes the others
// irrelevant, and then no spec can be unmatched.
std::vector<size_t> ExtractionRun::select()
{
    const bool all = m_options.specs.empty()
        || std::any_of(m_options.specs.begin(), m_options.specs.end(), isAllSpec);
    if (all) {
        std::vector<size_t> chosen(m_directory.entries().size());
        for (size_t i = 0; i < chosen.size(); ++i)
            chosen[i] = i;
        return chosen;
    }
    EntrySelection selection(m_directory,
                             [this](uint64_t done, uint64_t total) { return m_observer.selecting(done, total); });
    // A selection that does not finish is treated as cancelled by the user; run() then skips the
    // loop and reports the cancellation.
    if (!selection.select(m_options.specs)) {
        m_stepper.cancel();
        return {};
    }
    m_unmatched = selection.unmatched();
    return selection.chosen();
}

// Covers all entries, also those not chosen, because a chosen entry may share bytes with one that
// is not. It also fills m_dataOffsets and m_localTimes, so it must run before the first decode().
void ExtractionRun::findOverlaps()
{
    // Each entry's local header and data must sit alone, before the directory:
    // entries sharing bytes are how the overlap zip bombs multiply their output.
    const std::vector<EntryInfo> &entries = m_directory.entries();
    struct Extent { uint64_t start, end; size_t index; };
    std::vector<Extent> extents;
    m_overlapping.assign(entries.size(), false);
    m_dataOffsets.assign(entries.size(), 0);
    m_localTimes.assign(entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint64_t dataStart = 0;
        if (!EntryDecoder::dataOffset(m_source, entries[i], dataStart, &m_localTimes[i]))
            continue;  // reported when the entry is decoded
        m_dataOffsets[i] = dataStart;
        const uint64_t end = dataStart + entries[i].compressedSize;
        // The first test catches a sum that wrapped: a start of 100 and a size of 2^64 - 50 would
        // end at 50. Data that ends exactly where the directory starts is in order.
        if (end < dataStart || end > m_directory.centralStart())
            m_overlapping[i] = true;
        extents.push_back({ entries[i].localHeaderOffset, end, i });
    }
    std::sort(extents.begin(), extents.end(), [](const Extent &a, const Extent &b) { return a.start < b.start; });
    uint64_t furthest = 0;
    size_t owner = 0;
    bool any = false;
    // In order of start, an extent overlaps an earlier one exactly when it starts before the
    // furthest end so far. With 0-100, 50-80 and 90-120, the second is marked along with the
    // first; the end stays at 100, so the third is marked as well, though it does not touch the
    // second. An extent starting right at the furthest end only adjoins it.
    for (const Extent &e : extents) {
        if (any && e.start < furthest) {
            m_overlapping[e.index] = true;
            m_overlapping[owner] = true;
        }
        // The owner changes only when an extent reaches further, so a short one inside a long one
        // does not hide the long one from those that follow.
        if (!any || e.end > furthest) {
            furthest = e.end;
            owner = e.index;
            any = true;
        }
    }
}

EngineError ExtractionRun::decode(const EntryInfo &entry, EntryOutput &output)
{
    const size_t index = static_cast<size_t>(&entry - m_directory.entries().data());
    // Zero cannot be a real offset, since a local header comes before the data. The decoder then
    // looks for the header itself and its error is reported for this entry.
    if (m_dataOffsets[index] == 0)
        return m_decoder.decode(m_source, entry, m_options.password, output);
    return m_decoder.decodeAt(m_source, entry, m_dataOffsets[index], m_localTimes[index], m_options.password, output);
}

// Sends one message about an entry and counts it as failed unless code is None or Cancelled, so
// notes such as a skipped file do not count. An observer that answers false cancels the run. The
// result tells whether to go on, and is true even after a failure.
bool ExtractionRun::report(const EntryInfo &entry, EngineError code, const std::string &detail)
{
    if (code != EngineError::None && code != EngineError::Cancelled)
        ++m_result.failed;
    if (!m_observer.message(code, EntryPath::printable(nameOf(entry)) + ": " + detail))
        m_stepper.cancel();
    return !m_stepper.cancelled();
}

ExtractResult ExtractionRun::run()
{
    // A test writes nothing, so it needs no destination. Otherwise this comes first: without the
    // folder no entry could be placed, and the run ends before the archive is looked through.
    if (!m_options.testOnly && !m_destination.open(m_options.destination)) {
        m_observer.message(EngineError::WriteFailed,
                           "cannot open the destination folder " + m_options.destination + ": " + std::strerror(errno));
        m_result.failed = 1;
        m_observer.batchEnd();
        return m_result;
    }
    const std::vector<size_t> chosen = select();
    findOverlaps();
    const std::vector<EntryInfo> &entries = m_directory.entries();
    uint64_t bytes = 0;
    // The totals count every chosen entry, also those later refused or skipped.
    for (size_t i : chosen)
        bytes += entries[i].uncompressedSize;
    if (!m_stepper.cancelled() && !m_observer.fileTotal(chosen.size()))
        m_stepper.cancel();
    if (!m_stepper.cancelled() && !m_observer.byteTotal(bytes))
        m_stepper.cancel();
    for (const std::string &warning : m_directory.warnings())
        if (!m_stepper.cancelled() && !m_observer.message(EngineError::None, warning))
            m_stepper.cancel();
    for (const std::string &spec : m_unmatched) {
        // Counted before the cancellation check, so a spec that matched nothing is a failure in
        // the result even if its message is no longer sent.
        ++m_result.failed;
        if (!m_stepper.cancelled() && !m_observer.message(EngineError::NoEntriesMatched, spec + ": no entry of that name"))
            m_stepper.cancel();
    }
    for (size_t i : chosen) {
        if (m_stepper.cancelled())
            break;
        if (!m_observer.fileStart(m_directory.name(i), entries[i].uncompressedSize)) {
            m_stepper.cancel();
            break;
        }
        // False means stop. A damaged or refused entry gives true, and the loop goes on with the
        // next.
        if (!processEntry(entries[i], m_overlapping[i]))
            break;
        m_stepper.flush();
    }
    // Also runs after a cancellation, so the folders already extracted are finished too.
    if (!m_options.testOnly)
        m_destination.finish();
    if (m_stepper.cancelled()) {
        m_result.cancelled = true;
        m_observer.message(EngineError::Cancelled, "Operation cancelled");
    }
    m_observer.batchEnd();
    return m_result;
}

// Takes an entry through the checks in order: overlap, then name, then either a test or the
// extraction. The first two apply to both modes, and nothing is decoded or created before they
// pass.
bool ExtractionRun::processEntry(const EntryInfo &entry, bool overlapping)
{
    if (overlapping)
        return report(entry, EngineError::OverlappingEntry,
                      "its data overlaps another entry or the directory; not extracted");
    // A name that extraction refuses fails a test as well: one finding, one severity.
    std::vector<std::string> components;
    std::string reason;
    const std::string &name = nameOf(entry);
    const bool destinationItself = entry.isDirectory && isDestinationItself(name);
    if (!destinationItself && !EntryPath::clean(name, entry.hostSystem(), components, reason))
        return report(entry, EngineError::UnsafeName, "unsafe name refused (" + reason + ")");
    if (m_options.testOnly) {
        if (entry.isDirectory) {
            ++m_result.processed;
            return true;
        }
        DiscardOutput output(m_stepper);
        const EngineError code = decode(entry, output);
        // Not reported here, since run() sends one message about the cancellation after the loop.
        if (code == EngineError::Cancelled)
            return false;
        if (code != EngineError::None) {
            m_stepper.drop();
            return report(entry, code, m_decoder.detail());
        }
        ++m_result.processed;
        return true;
    }
    if (destinationItself)
        return true;  // "./" as some tools store it: the destination exists already
    if (entry.isDirectory) {
        // Freshening alone updates only what exists, so it makes no folders; together with update,
        // missing ones are made.
        if (!m_options.recreateFolders || (m_options.freshen && !m_options.update))
            return true;
        return extractDirectory(entry, components);
    }
    // Drops the folders and keeps the file's own name: "a/b/c.txt" goes straight into the
    // destination as "c.txt". Entries from different folders can then meet under one name, which
    // the overwrite policy settles.
    if (!m_options.recreateFolders)
        components.erase(components.begin(), components.end() - 1);
    return extractFile(entry, components);
}

bool ExtractionRun::extractDirectory(const EntryInfo &entry, const std::vector<std::string> &components)
{
    EngineError error = EngineError::None;
    std::string reason;
    if (m_destination.folder(components, true, error, reason) < 0)
        return report(entry, error, reason);
    // Time and permissions are handed over rather than set here, because files still to be written
    // into the folder would change its time again.
    m_destination.rememberFolder(components, entry.modificationTime, entry.unixMode & 0777);
    ++m_result.processed;
    return true;
}

// Decides about a name that could not simply be created. skip tells the caller to leave the entry,
// replacing that something is there to be replaced, and the result whether the run goes on.
// Freshen and update compare times and never ask; the overwrite policy counts only without them.
bool ExtractionRun::shouldWrite(const EntryInfo &entry, int folderFd, const std::string &name,
                                const std::string &relative, bool &skip, bool &replacing)
{
    skip = false;
    const DestinationFolder::Existing existing = DestinationFolder::inspect(folderFd, name);
    replacing = existing.exists;
    if (!existing.exists) {
        // Freshen alone leaves a missing file missing; update, with or without freshen, has it
        // written.
        skip = m_options.freshen && !m_options.update;
        return true;
    }
    // A real folder is never replaced by a file. A link to a folder is not caught here and is
    // treated like a file, as the link itself would be replaced.
    if (existing.isDirectory && !existing.isLink) {
        report(entry, EngineError::WriteFailed, "a folder of that name is in the way");
        skip = true;
        return !m_stepper.cancelled();
    }
    if (m_options.freshen || m_options.update) {
        // Only a strictly newer entry is written; equal times count as up to date.
        skip = entry.modificationTime <= existing.modificationTime;
        return true;
    }
    bool replace = m_options.overwrite == OverwritePolicy::Always;
    if (m_options.overwrite == OverwritePolicy::Ask)
        replace = m_observer.confirmOverwrite(relative);
    if (!replace) {
        skip = true;
        return report(entry, EngineError::None, "exists; not overwritten");
    }
    return true;
}

bool ExtractionRun::extractFile(const EntryInfo &entry, const std::vector<std::string> &components)
{
    // components must hold at least the file's name, or end() - 1 would lie before the start.
    const std::vector<std::string> parents(components.begin(), components.end() - 1);
    EngineError error = EngineError::None;
    std::string reason;
    // Freshening replaces existing files only, so it makes no folders.
    const bool freshenOnly = m_options.freshen && !m_options.update;
    const int folderFd = m_destination.folder(parents, !freshenOnly, error, reason);
    // A missing folder without an error means there is nothing to freshen; the entry is passed
    // over without a message.
    if (folderFd < 0 && error == EngineError::None)
        return true;
    const size_t failedBefore = m_result.failed;
    const bool goOn = folderFd < 0 ? report(entry, error, reason) : placeFile(entry, folderFd, components);
    // Folders made for this entry alone must not stay behind empty.
    if (m_result.failed != failedBefore || m_stepper.cancelled())
        m_destination.entryFailed(parents);
    return goOn;
}

bool ExtractionRun::placeFile(const EntryInfo &entry, int folderFd, const std::vector<std::string> &components)
{
    const std::string &name = components.back();
    const bool freshenOnly = m_options.freshen && !m_options.update;
    // The common case, a new file, costs one call: created under its own name
    // with O_EXCL, which fails if anything is there (even a dangling link).
    // Anything else goes through the policy, and a file that replaces another
    // is written beside it and renamed over it once complete.
    UniqueFd fd;
    bool replacing = false;
    // Links and freshening go straight to shouldWrite(): openat() cannot make a link, and
    // freshening must not create a file.
    if (!entry.isSymlink && !freshenOnly) {
        fd.reset(::openat(folderFd, name.c_str(), NewFileFlags, fileMode(entry)));
        // EEXIST alone is no failure yet; it leaves fd invalid and sends the entry to the policy
        // below.
        if (!fd.valid() && errno != EEXIST)
            return report(entry, EngineError::WriteFailed, withReason("cannot create file", errno));
    }
    if (!fd.valid()) {
        bool skip = false;
        if (!shouldWrite(entry, folderFd, name, EntryPath::join(components), skip, replacing))
            return false;
        if (skip)
            return true;
    }
    if (entry.isSymlink)
        return writeLink(entry, folderFd, components, replacing);
    if (replacing)
        return replaceFile(entry, folderFd, name);
    // fd is still invalid if the name was taken at the first try but free when shouldWrite()
    // looked; writeNewFile() then creates the file itself.
    return writeNewFile(entry, folderFd, name, std::move(fd));
}

// A replaced link is made under a part's name and renamed over the old one.
bool ExtractionRun::writeLink(const EntryInfo &entry, int folderFd, const std::vector<std::string> &components,
                              bool replacing)
{
    const std::string &name = components.back();
    MemoryOutput target(m_stepper);
    EngineError code = decode(entry, target);
    EntryPath::LinkTarget link;
    if (code == EngineError::None) {
        // The target is judged before anything is created, so a refused link leaves no trace and
        // an existing file of that name stays.
        if (const std::string refusal = m_destination.linkRefusal(components, target.bytes, link); !refusal.empty())
            return report(entry, EngineError::UnsafeLink,
                          "link to \"" + EntryPath::printable(target.bytes) + "\" " + refusal + "; not created");
    }
    // symlinkat() fails on a name already in use, hence the detour through another name when
    // replacing.
    const std::string writtenAs = replacing ? PartFiles::newName() : name;
    if (code == EngineError::None && ::symlinkat(target.bytes.c_str(), folderFd, writtenAs.c_str()) != 0)
        return report(entry, EngineError::WriteFailed, withReason("cannot create link", errno));
    if (code == EngineError::None)
        m_destination.linkMade(components, link.passedFolders);
    std::string problem;
    if (code == EngineError::WriteFailed)
        problem = "cannot write the file";  // the target is longer than any link may be
    // rename puts the new link in place in one step, so the name never goes missing; on failure
    // the link under the part's name is removed.
    if (code == EngineError::None && replacing
        && ::renameat(folderFd, writtenAs.c_str(), folderFd, name.c_str()) != 0) {
        code = EngineError::WriteFailed;
        problem = withReason("cannot put the file in place", errno);
        ::unlinkat(folderFd, writtenAs.c_str(), 0);
    }
    return settle(entry, code, problem);
}

// Stored permission bits, never set-id or sticky; without Unix bits the usual
// mode for new files.
mode_t ExtractionRun::fileMode(const EntryInfo &entry) const
{
    // Keeps the nine permission bits: a stored 04755 becomes 0755.
    const mode_t stored = entry.unixMode & 0777;
    return stored ? stored : m_newFileMode;
}

// Whether the umask took bits off a stored mode when the file was created, so
// that they must be put back. An unknown mask may have; the usual mode for new
// files is meant to lose them.
bool ExtractionRun::umaskNarrowed(const EntryInfo &entry) const
{
    const mode_t stored = entry.unixMode & 0777;
    // With a umask of 022, a stored 0775 lost the bit 020 and needs fchmod(), while 0644 lost
    // nothing and saves the call.
    return stored != 0 && (!m_umask || (stored & *m_umask) != 0);
}

// The entry's data into fd, then its stored mode and time. problem says why
// a write failed, with the system's reason.
EngineError ExtractionRun::fill(const EntryInfo &entry, int fd, std::string &problem)
{
    FileOutput output(m_stepper, fd);
    const EngineError code = decode(entry, output);
    if (code == EngineError::WriteFailed)
        problem = withReason("cannot write the file", output.error());
    if (code == EngineError::None) {
        if (umaskNarrowed(entry))
            ::fchmod(fd, fileMode(entry));
        // Set after the last write, which would otherwise move the time to now. UTIME_OMIT leaves
        // the access time alone.
        const struct timespec times[2] = { { 0, UTIME_OMIT }, { static_cast<time_t>(entry.modificationTime), 0 } };
        ::futimens(fd, times);
    }
    return code;
}

// fd is the file already created under its own name, or none yet. A file
// that fails is removed again.
bool ExtractionRun::writeNewFile(const EntryInfo &entry, int folderFd, const std::string &name, UniqueFd fd)
{
    if (!fd.valid())
        fd.reset(::openat(folderFd, name.c_str(), NewFileFlags, fileMode(entry)));
    if (!fd.valid())
        return report(entry, EngineError::WriteFailed, withReason("cannot create file", errno));
    std::string problem;
    EngineError code = fill(entry, fd.get(), problem);
    // The close is checked because some file systems report a failed write only then. An earlier
    // error is kept, as it is nearer the cause.
    if (!fd.close() && code == EngineError::None) {
        code = EngineError::WriteFailed;
        problem = withReason("cannot write the file", errno);
    }
    if (code != EngineError::None)
        ::unlinkat(folderFd, name.c_str(), 0);
    return settle(entry, code, problem);
}

// Written as an unnamed file beside the old one and put over it only once
// complete: the old file stays whole until then, and a process killed
// meanwhile leaves nothing behind.
bool ExtractionRun::replaceFile(const EntryInfo &entry, int folderFd, const std::string &name)
{
    AtomicFile file;
    AtomicFile::Settings settings;
    settings.mode = fileMode(entry);
    settings.temporaryName = PartFiles::newName;
    settings.flushToDisk = false;  // as for any file extracted
    if (!file.create(folderFd, name, settings))
        return report(entry, EngineError::WriteFailed, withReason("cannot create file", file.failure().error));
    std::string problem;
    // Data, mode and time all go in before commit(), so the file is complete when it appears under
    // its name.
    EngineError code = fill(entry, file.descriptor(), problem);
    if (code == EngineError::None && !file.commit(std::nullopt)) {
        code = EngineError::WriteFailed;
        const bool written = file.failure().step == AtomicFile::Step::Write;
        problem = withReason(written ? "cannot write the file" : "cannot put the file in place", file.failure().error);
    }
    if (code != EngineError::None)
        file.discard();
    return settle(entry, code, problem);
}

// Counts a file that is in place, or reports why it is not.
bool ExtractionRun::settle(const EntryInfo &entry, EngineError code, const std::string &problem)
{
    if (code == EngineError::None) {
        ++m_result.processed;
        return true;
    }
    m_stepper.drop();
    if (code == EngineError::Cancelled)
        return false;
    return report(entry, code, problem.empty() ? m_decoder.detail() : problem);
}

ArchiveExtractor::ArchiveExtractor() = default;
ArchiveExtractor::~ArchiveExtractor() = default;

EngineError ArchiveExtractor::open(const std::string &archivePath)
{
    std::unique_ptr<ByteSource> source(FileSource::open(archivePath));
    if (!source) {
        m_errorText = std::strerror(errno);  // the caller names the file, as for the texts below
        return EngineError::ArchiveOpenFailed;
    }
    return open(std::move(source));
}

EngineError ArchiveExtractor::open(std::unique_ptr<ByteSource> source)
{
    m_source = std::move(source);
    m_directory = std::make_unique<CentralDirectory>();
    m_errorText.clear();
    const EngineError code = m_directory->read(*m_source);
    if (code != EngineError::None) {
        m_errorText = m_directory->errorText();
        // Without a directory, entries() is empty and extract() answers with the error text kept
        // here.
        m_directory.reset();
    }
    return code;
}

const std::vector<EntryInfo> &ArchiveExtractor::entries() const
{
    // Static, so the reference returned stays valid when no archive is open.
    static const std::vector<EntryInfo> none;
    return m_directory ? m_directory->entries() : none;
}

uint64_t ArchiveExtractor::prefixSize() const { return m_directory ? m_directory->prefixSize() : 0; }

const std::string &ArchiveExtractor::archiveComment() const
{
    static const std::string none;
    return m_directory ? m_directory->comment() : none;
}

ExtractResult ArchiveExtractor::extract(const ExtractOptions &options, ProgressObserver &observer)
{
    ExtractResult result;
    try {
        if (!m_directory) {
            // The observer gets totals, a message and the batch end here as well, so it need not
            // treat this case apart.
            observer.fileTotal(0);
            observer.byteTotal(0);
            observer.message(EngineError::NotAnArchive, m_errorText.empty() ? "no archive is open" : m_errorText);
            observer.batchEnd();
            result.failed = 1;
            return result;
        }
        ExtractionRun run(*m_source, *m_directory, options, observer);
        // run() calls batchEnd() itself on its normal returns; the call below serves the two
        // handlers.
        return run.run();
    } catch (const std::bad_alloc &) {
        observer.message(EngineError::OutOfMemory, "Out of memory");
    } catch (...) {
        observer.message(EngineError::Internal, "Internal error");
    }
    observer.batchEnd();
    // After an exception the run's own counts are gone with it, so the result just shows one
    // failure.
    result.failed = 1;
    return result;
}

} // namespace qvzip::engine
