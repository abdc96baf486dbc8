#include "ArchiveUpdater.h"

#include "AtomicFile.h"
#include "CentralDirectory.h"
#include "EntryDecoder.h"
#include "EntryPath.h"
#include "FileCollector.h"
#include "FileSource.h"
#include "LongPath.h"
#include "ExtraField.h"
#include "NewEntryWriter.h"
#include "OutputStream.h"
#include "ProcessUmask.h"
#include "ProgressStepper.h"
#include "ZipConstants.h"
#include "ZipHeaders.h"
#include "ZipRecords.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace qvzip::engine {

using namespace zip;

namespace {

// Said after a failure only when there was an archive to leave as it was.
const char *const NotChanged = "; the archive was not changed";

// The archive's own words for a step of writing the new archive that failed.
std::string describeFailure(const AtomicFile &file)
{
    const std::string reason = std::strerror(file.failure().error);
    switch (file.failure().step) {
    case AtomicFile::Step::OpenFolder:
        return "cannot open the archive's folder " + file.folder() + ": " + reason;
    case AtomicFile::Step::Create:
        // The new archive is first written beside the old one: a folder that takes
        // no new file is the user's problem, the temporary name is not.
        return "cannot write into the folder " + file.folder() + ": " + reason;
    case AtomicFile::Step::Write:
        return "cannot write the archive: " + reason;
    case AtomicFile::Step::Link:
        return "cannot name the new archive: " + reason;
    case AtomicFile::Step::Rename:
        return "cannot replace the archive: " + reason;
    }
    return reason;
}

// A file replaces its entry under update/freshen only when it is newer. MS-DOS
// times have two-second steps, so without an exact stored time the file must be
// newer by more than that rounding.
bool isNewer(const SourceItem &item, const EntryInfo &entry)
{
    bool exact = false;
    const std::vector<uint8_t> &x = entry.centralExtra;
    ExtraFieldWalker walker(x.data(), x.size());
    while (const std::optional<ExtraBlock> block = walker.next()) {
        if (block->id == ExtraTimestamp && block->dataSize >= 5 && (x[block->dataStart] & 1))
            exact = true;
    }
    return item.modificationTime > entry.modificationTime + (exact ? 0 : 1);
}

// The name an old entry is matched by: the one the listing shows (Unicode from
// a Unicode Path field, the UTF-8 flag or the host's code page), with "\\" as
// "/" where extraction takes it for a folder separator. Stored bytes would miss
// a CP437 name that looks exactly like the file being added, and add it twice.
std::string matchName(const std::string &listed, const EntryInfo &entry)
{
    if (!EntryPath::backslashSeparates(entry.hostSystem()))
        return listed;
    std::string name = listed;
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// For each item, whether an earlier item of the list has the same stored
// name: found by sorting indexes, not by a set of copied names.
std::vector<bool> laterDuplicates(const SourceItems &items)
{
    std::vector<uint32_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return items[a].storedName < items[b].storedName; });
    std::vector<bool> duplicate(items.size(), false);
    for (size_t k = 1; k < order.size(); ++k)
        if (items[order[k]].storedName == items[order[k - 1]].storedName)
            duplicate[order[k]] = true;
    return duplicate;
}

// Bytes of an existing entry: local header, data and data descriptor.
bool entryExtent(const FileSource &source, const EntryInfo &e, uint64_t limit, uint64_t &length)
{
    uint64_t dataStart = 0;
    if (!EntryDecoder::dataOffset(source, e, dataStart))
        return false;
    uint64_t end = dataStart + e.compressedSize;
    if (end < dataStart || end > limit)
        return false;
    if (e.flags & FlagDataDescriptor) {
        uint8_t bytes[LocalHeader::Size];
        LocalHeader local;
        uint8_t sig[4];
        if (!source.readAt(e.localHeaderOffset, bytes, sizeof bytes) || !local.read(bytes))
            return false;
        const bool zip64 = local.compressedSize == Max32 || local.uncompressedSize == Max32
            || e.compressedSize >= Max32 || e.uncompressedSize >= Max32;
        const bool signature = source.readAt(end, sig, 4) && le::get32(sig) == DataDescriptorSignature;
        end += (signature ? 4 : 0) + 4 + (zip64 ? 16 : 8);
        if (end > limit)
            return false;
    }
    length = end - e.localHeaderOffset;
    return true;
}

} // namespace

// One run() call. Each step returns false once it has ended the batch (an
// error, a cancel or nothing to do), so run() reads as the list of steps.
class UpdateRun {
public:
    UpdateRun(const AddOptions &options, ProgressObserver &observer)
        : m_options(options), m_observer(observer), m_stepper(observer)
    {}
    UpdateRun(const UpdateRun &) = delete;
    UpdateRun &operator=(const UpdateRun &) = delete;

    uint32_t run();
    // NotChanged when an archive existed, else nothing.
    std::string unchanged() const { return m_exists ? NotChanged : ""; }

private:
    bool checkRequest();
    bool readOldArchive();
    void planItems();
    bool announcePlan();
    bool createNewArchive();
    bool copyKeptEntries();
    bool writeNewEntries();
    bool restoreEntriesNotReplaced();
    bool writeDirectory();
    bool commitArchive();
    void stampArchiveTime();
    void deleteMovedSources();

    bool copyOldEntry(size_t index);
    uint32_t finish(uint32_t count);
    bool endEarly();
    bool fail(EngineError code, const std::string &text);
    bool writeFailed();
    void say(EngineError code, const std::string &text);

    const AddOptions &m_options;
    ProgressObserver &m_observer;
    ProgressStepper m_stepper;
    bool m_totalsSent = false;

    std::string m_archivePath;
    bool m_exists = false;
    struct stat m_archiveStat {};
    std::unique_ptr<FileSource> m_old;
    CentralDirectory m_directory;

    SourceItems m_plan;
    std::vector<FileCollector::Problem> m_problems;
    std::vector<bool> m_replaced;                // per old entry
    // (plan index, old entry it replaces), by plan index: a file may replace
    // several entries of one name.
    std::vector<std::pair<size_t, size_t>> m_replacedByItem;

    // Declared in the order they depend on each other: the writer writes to
    // m_out, which writes to m_target's descriptor.
    AtomicFile m_target;
    std::unique_ptr<OutputStream> m_out;
    // Old entries copied into the new archive: their index and new offset.
    struct KeptEntry {
        size_t index;
        uint64_t offset;
    };
    std::vector<KeptEntry> m_kept;
    std::unique_ptr<NewEntryWriter> m_writer;
};

uint32_t UpdateRun::run()
{
    if (!checkRequest() || !readOldArchive())
        return 0;
    planItems();
    if (!announcePlan() || !createNewArchive() || !copyKeptEntries() || !writeNewEntries()
        || !restoreEntriesNotReplaced() || !writeDirectory() || !commitArchive())
        return 0;
    stampArchiveTime();
    deleteMovedSources();
    return finish(static_cast<uint32_t>(m_writer->writtenCount()));
}

uint32_t UpdateRun::finish(uint32_t count)
{
    if (m_stepper.cancelled())
        m_observer.message(EngineError::Cancelled, "Operation cancelled" + unchanged());
    m_observer.batchEnd();
    return count;
}

// Ends a batch that has nothing (more) to write, or was cancelled.
bool UpdateRun::endEarly()
{
    finish(0);
    return false;
}

bool UpdateRun::fail(EngineError code, const std::string &text)
{
    if (!m_totalsSent) {
        m_observer.fileTotal(0);
        m_observer.byteTotal(0);
    }
    m_observer.message(code, text);
    m_observer.batchEnd();
    return false;
}

bool UpdateRun::writeFailed()
{
    return fail(EngineError::ArchiveWriteFailed,
                m_archivePath + ": cannot write the new archive: " + std::strerror(m_out->error()) + unchanged());
}

// A problem with one item: the batch goes on unless the answer cancels it.
void UpdateRun::say(EngineError code, const std::string &text)
{
    if (!m_stepper.cancelled() && !m_observer.message(code, text))
        m_stepper.cancel();
}

bool UpdateRun::checkRequest()
{
    // An archive reached through a link is updated where it really is, so the
    // rename replaces the file and not the link.
    m_archivePath = m_options.archivePath;
    struct stat linkStat {};
    if (::lstat(m_archivePath.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode)) {
        if (char *real = ::realpath(m_archivePath.c_str(), nullptr)) {
            m_archivePath = real;
            std::free(real);
        }
    }
    if (m_archivePath.empty())
        return fail(EngineError::BadRequest, "No archive name given");
    if (m_options.encrypt && m_options.password.empty())
        return fail(EngineError::BadRequest, "Encryption asked for without a password");
    return true;
}

bool UpdateRun::readOldArchive()
{
    m_exists = ::stat(m_archivePath.c_str(), &m_archiveStat) == 0;
    if (!m_exists)
        return true;
    m_old.reset(FileSource::open(m_archivePath));
    if (!m_old)
        return fail(EngineError::ArchiveOpenFailed, m_archivePath + ": " + std::strerror(errno));
    const EngineError code = m_directory.read(*m_old);
    if (code != EngineError::None)
        return fail(code, m_archivePath + ": " + m_directory.errorText() + unchanged());
    return true;
}

// Which files go in, and which old entries they replace.
void UpdateRun::planItems()
{
    FileCollector collector(m_options);
    if (m_exists)
        collector.exclude(m_archiveStat.st_dev, m_archiveStat.st_ino);
    for (const std::string &spec : m_options.specs)
        collector.collect(spec);

    // Every old entry under a name, not just the first: an archive may already
    // hold one name twice (stored once in CP437, once in UTF-8), and the file
    // added under it replaces them all.
    // Looked up in a sorted list of views of the names, not a map of copies.
    const std::vector<EntryInfo> &oldEntries = m_directory.entries();
    std::deque<std::string> convertedNames;  // names matched in another form than listed
    std::vector<std::pair<std::string_view, size_t>> existingNames;
    existingNames.reserve(oldEntries.size());
    for (size_t i = 0; i < oldEntries.size(); ++i) {
        const std::string &listed = m_directory.name(i);
        if (listed.find('\\') == std::string::npos) {
            existingNames.emplace_back(listed, i);
        } else {
            convertedNames.push_back(matchName(listed, oldEntries[i]));
            existingNames.emplace_back(convertedNames.back(), i);
        }
    }
    std::sort(existingNames.begin(), existingNames.end());
    m_replaced.assign(oldEntries.size(), false);
    m_problems = collector.problems();

    // The plan is the collector's list, kept where it is: items move down over
    // the ones left out, and no second list is made.
    m_plan = std::move(collector.items());
    const std::vector<bool> duplicate = laterDuplicates(m_plan);
    size_t kept = 0;
    for (size_t i = 0; i < m_plan.size(); ++i) {
        SourceItem &item = m_plan[i];
        if (duplicate[i]) {
            m_problems.push_back({ EngineError::DuplicateName,
                                   item.path + ": another file of this batch has the same name " + item.storedName });
            continue;
        }
        const auto first = std::lower_bound(existingNames.begin(), existingNames.end(),
                                            std::pair<std::string_view, size_t>(item.storedName, 0));
        auto last = first;
        while (last != existingNames.end() && last->first == item.storedName)
            ++last;
        if (first != last) {
            if ((m_options.update || m_options.freshen)
                && !std::all_of(first, last, [&](const auto &old) { return isNewer(item, oldEntries[old.second]); }))
                continue;
            for (auto old = first; old != last; ++old) {
                m_replaced[old->second] = true;
                m_replacedByItem.emplace_back(kept, old->second);
            }
        } else if (m_options.freshen && !m_options.update) {
            continue;
        }
        if (kept != i)
            m_plan[kept] = std::move(item);
        ++kept;
    }
    m_plan.resize(kept);
    m_plan.shrink_to_fit();
}

bool UpdateRun::announcePlan()
{
    uint64_t totalBytes = 0;
    for (const SourceItem &item : m_plan)
        totalBytes += item.size;
    m_totalsSent = true;
    if (!m_observer.fileTotal(m_plan.size()) || !m_observer.byteTotal(totalBytes))
        m_stepper.cancel();
    for (const FileCollector::Problem &problem : m_problems)
        say(problem.code, problem.text);
    if (m_plan.empty() || m_stepper.cancelled())
        return endEarly();
    return true;
}

bool UpdateRun::createNewArchive()
{
    if (!m_target.create(m_archivePath, AtomicFile::Settings()))
        return fail(EngineError::ArchiveWriteFailed, m_archivePath + ": " + describeFailure(m_target));
    m_out = std::make_unique<OutputStream>(m_target.descriptor());
    return true;
}

// An old entry, byte for byte, at the new archive's current end.
bool UpdateRun::copyOldEntry(size_t index)
{
    const EntryInfo &entry = m_directory.entries()[index];
    uint64_t length = 0;
    if (!entryExtent(*m_old, entry, m_directory.centralStart(), length))
        return fail(EngineError::ArchiveCorrupt,
                    m_archivePath + ": the data of entry " + EntryPath::printable(m_directory.name(index))
                        + " is damaged" + unchanged());
    const uint64_t offset = m_out->position();
    if (!m_out->copyFrom(m_old->descriptor(), entry.localHeaderOffset, length))
        return writeFailed();
    m_kept.push_back({ index, offset });
    return true;
}

// Whatever is in front of the old archive (a self-extractor), then the
// entries that stay.
bool UpdateRun::copyKeptEntries()
{
    if (!m_exists)
        return true;
    if (!m_out->copyFrom(m_old->descriptor(), 0, m_directory.prefixSize()))
        return writeFailed();
    for (size_t i = 0; i < m_replaced.size(); ++i)
        if (!m_replaced[i] && !copyOldEntry(i))
            return false;
    return true;
}

bool UpdateRun::writeNewEntries()
{
    m_writer = std::make_unique<NewEntryWriter>(m_options, *m_out, m_observer, m_stepper);
    if (!m_writer->writeAll(m_plan)) {
        if (m_writer->cancelled() || m_stepper.cancelled())
            return endEarly();
        return fail(EngineError::ArchiveWriteFailed, m_archivePath + ": " + m_writer->fatalText() + unchanged());
    }
    if (m_writer->writtenCount() == 0)
        return endEarly();
    return true;
}

// A file that could not be read must not cost the entry it was to replace:
// the old entry goes back in, after the new ones.
bool UpdateRun::restoreEntriesNotReplaced()
{
    const std::vector<size_t> &writtenItems = m_writer->writtenItems();  // ascending
    for (const auto &[item, index] : m_replacedByItem)
        if (!std::binary_search(writtenItems.begin(), writtenItems.end(), item) && !copyOldEntry(index))
            return false;
    return true;
}

bool UpdateRun::writeDirectory()
{
    // The kept entries' headers a piece at a time, then the new entries'
    // headers, made as the entries were written.
    constexpr size_t Piece = 1 << 20;
    const uint64_t centralOffset = m_out->position();
    uint64_t centralSize = 0;
    std::vector<uint8_t> piece;
    piece.reserve(Piece + 4096);
    const auto add = [&](const EntryInfo &e, bool withTimestamp) {
        ZipRecords::appendCentralHeader(piece, e, withTimestamp);
        if (piece.size() < Piece)
            return true;
        centralSize += piece.size();
        const bool ok = m_out->write(piece);
        piece.clear();
        return ok;
    };
    for (const KeptEntry &kept : m_kept) {
        EntryInfo e = m_directory.entries()[kept.index];
        e.localHeaderOffset = kept.offset;
        if (!add(e, false))
            return writeFailed();
    }
    centralSize += piece.size();
    if (!m_out->write(piece))
        return writeFailed();
    piece.clear();
    for (const ByteBuffer &records : m_writer->centralRecords()) {
        centralSize += records.size();
        if (!m_out->write(records.data(), records.size()))
            return writeFailed();
    }
    ZipRecords::appendEnd(piece, m_kept.size() + m_writer->writtenCount(), centralOffset, centralSize,
                          m_directory.comment());
    if (!m_out->write(piece) || !m_out->flush())
        return writeFailed();
    return true;
}

bool UpdateRun::commitArchive()
{
    // An updated archive keeps its mode. A new one gets what any new file
    // gets, 0666 less the umask: the kernel took the mask off when the file
    // was created, and the mode is set again only when the mask is known.
    std::optional<mode_t> mode;
    if (m_exists)
        mode = m_archiveStat.st_mode & 07777;
    else if (const std::optional<mode_t> mask = ProcessUmask::read())
        mode = 0666 & ~*mask;
    if (!m_target.commit(mode))
        return fail(EngineError::ArchiveWriteFailed, m_archivePath + ": " + describeFailure(m_target) + unchanged());
    return true;
}

void UpdateRun::stampArchiveTime()
{
    if (!m_options.zipTime)
        return;
    int64_t newest = 0;
    for (const KeptEntry &kept : m_kept)
        newest = std::max(newest, m_directory.entries()[kept.index].modificationTime);
    newest = std::max(newest, m_writer->newestWritten());
    const struct timespec times[2] = { { 0, UTIME_OMIT }, { static_cast<time_t>(newest), 0 } };
    ::utimensat(AT_FDCWD, m_archivePath.c_str(), times, 0);
}

// Only now that the new archive is in place may the sources go.
void UpdateRun::deleteMovedSources()
{
    if (!m_options.move)
        return;
    std::vector<std::string> folders;
    for (size_t index : m_writer->writtenItems()) {
        const SourceItem &item = m_plan[index];
        if (item.isDirectory) {
            folders.push_back(item.path);
        } else if (!LongPath::remove(item.path, false)) {
            say(EngineError::SourceDeleteFailed, item.path + ": cannot delete: " + std::strerror(errno));
        }
    }
    // Deepest first, so a folder is empty by the time its turn comes.
    std::sort(folders.begin(), folders.end(), [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    for (const std::string &folder : folders)
        LongPath::remove(folder, true);
}

uint32_t ArchiveUpdater::run()
{
    // Made outside the try, which then still knows whether there was an
    // archive; making it allocates nothing.
    UpdateRun run(m_options, m_observer);
    try {
        return run.run();
    } catch (const std::bad_alloc &) {
        m_observer.message(EngineError::OutOfMemory, "Out of memory" + run.unchanged());
    } catch (...) {
        m_observer.message(EngineError::Internal, "Internal error" + run.unchanged());
    }
    m_observer.batchEnd();
    return 0;
}

} // namespace qvzip::engine
