/*
 * Adds, replaces and freshens entries by building a complete new archive beside the old one and
 * renaming it into place. The old directory is read and the sources are matched against it to form
 * a plan; then prefix, kept entries, new entries and central directory are written in that order
 * through one OutputStream. The steps share the plan's indexes, which tie a source to the entry it
 * replaces. Until the commit each early return leaves the old archive as it was, and source files
 * are deleted only afterwards.
 */
#include "ArchiveUpdater.h"

#include "AtomicFile.h"
#include "CentralDirectory.h"
#include "EntryDecoder.h"
#include "FileCollector.h"
#include "FileSource.h"
#include "LittleEndian.h"
#include "NewEntryWriter.h"
#include "OutputStream.h"
#include "ProgressStepper.h"
#include "ZipConstants.h"
#include "ZipRecords.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace qvzip::engine {

using namespace zip;

namespace {

// A file replaces its entry under update/freshen only when it is newer. MS-DOS
// times have two-second steps, so without an exact stored time the file must be
// newer by more than that rounding.
bool isNewer(const SourceItem &item, const EntryInfo &entry)
{
    // Set by an extended timestamp field whose flag bit 0 says that it holds a modification time,
    // in whole seconds.
    bool exact = false;
    const std::vector<uint8_t> &x = entry.centralExtra;
    for (size_t pos = 0; pos + 4 <= x.size();) {
        const uint16_t id = le::get16(&x[pos]);
        const size_t size = le::get16(&x[pos + 2]);
        if (id == ExtraTimestamp && size >= 5 && (x[pos + 4] & 1))
            exact = true;
        pos += 4 + size;
    }
    // With an entry time of 100, a file from 101 is newer if the time is exact; without an exact
    // time it takes 102.
    return item.modificationTime > entry.modificationTime + (exact ? 0 : 1);
}

// Bytes of an existing entry: local header, data and data descriptor.
bool entryExtent(const FileSource &source, const EntryInfo &e, uint64_t limit, uint64_t &length)
{
    uint64_t dataStart = 0;
    if (!EntryDecoder::dataOffset(source, e, dataStart))
        return false;
    uint64_t end = dataStart + e.compressedSize;
    // The first test catches a 64-bit wrap from an absurd compressed size, the second an entry
    // that would run past limit, which callers set to the start of the central directory.
    if (end < dataStart || end > limit)
        return false;
    if (e.flags & FlagDataDescriptor) {
        uint8_t local[LocalHeaderSize];
        uint8_t sig[4];
        if (!source.readAt(e.localHeaderOffset, local, sizeof local))
            return false;
        // The descriptor does not say how wide its sizes are, so this is inferred from the local
        // header's 32-bit size fields and the real sizes.
        const bool zip64 = le::get32(local + 18) == Max32 || le::get32(local + 22) == Max32
            || e.compressedSize >= Max32 || e.uncompressedSize >= Max32;
        const bool signature = source.readAt(end, sig, 4) && le::get32(sig) == DataDescriptorSignature;
        // Optional signature, CRC, then two sizes of 4 or 8 bytes: 16 bytes in all with a
        // signature and small sizes, 24 with a signature and zip64.
        end += (signature ? 4 : 0) + 4 + (zip64 ? 16 : 8);
        if (end > limit)
            return false;
    }
    length = end - e.localHeaderOffset;
    return true;
}

} // namespace

uint32_t ArchiveUpdater::run()
{
    try {
        // An exception unwinds through AtomicFile's destructor, which drops the unfinished
        // temporary file. The closing batchEnd() of the normal paths was skipped then, so it is
        // sent below.
        return runUnguarded();
    } catch (const std::bad_alloc &) {
        m_observer.message(EngineError::OutOfMemory, "Out of memory; the archive was not changed");
    } catch (...) {
        m_observer.message(EngineError::Internal, "Internal error; the archive was not changed");
    }
    m_observer.batchEnd();
    return 0;
}

// Returns the number of entries written, 0 when nothing was added or the batch failed.
uint32_t ArchiveUpdater::runUnguarded()
{
    ProgressStepper stepper(m_observer);
    bool totalsSent = false;
    auto finish = [&](uint32_t count) {
        if (stepper.cancelled())
            m_observer.message(EngineError::Cancelled, "Operation cancelled; the archive was not changed");
        m_observer.batchEnd();
        return count;
    };
    // The observer gets its totals before the error text even if the failure comes before they are
    // known; zeros stand in for them.
    auto failBatch = [&](EngineError code, const std::string &text) {
        if (!totalsSent) {
            m_observer.fileTotal(0);
            m_observer.byteTotal(0);
        }
        m_observer.message(code, text);
        m_observer.batchEnd();
        return 0u;
    };
    // For problems that do not end the batch. An observer that answers false cancels the
    // operation, and after that no more of these messages are sent.
    auto say = [&](EngineError code, const std::string &text) {
        if (!stepper.cancelled() && !m_observer.message(code, text))
            stepper.cancel();
    };

    // An archive reached through a link is updated where it really is, so the
    // rename replaces the file and not the link.
    std::string archivePath = m_options.archivePath;
    struct stat linkStat {};
    if (::lstat(archivePath.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode)) {
        // Given a null buffer, realpath() returns memory from malloc(), which has to go back
        // through free().
        if (char *real = ::realpath(archivePath.c_str(), nullptr)) {
            archivePath = real;
            std::free(real);
        }
    }
    if (archivePath.empty())
        return failBatch(EngineError::BadRequest, "No archive name given");
    if (m_options.encrypt && m_options.password.empty())
        return failBatch(EngineError::BadRequest, "Encryption asked for without a password");

    // Taken after the link is resolved. It decides between updating and creating, identifies the
    // archive for the collector, and later supplies the mode for the new file.
    struct stat archiveStat {};
    const bool exists = ::stat(archivePath.c_str(), &archiveStat) == 0;
    std::unique_ptr<FileSource> old;
    CentralDirectory directory;
    if (exists) {
        old.reset(FileSource::open(archivePath));
        if (!old)
            return failBatch(EngineError::ArchiveOpenFailed, archivePath + ": " + std::strerror(errno));
        const EngineError code = directory.read(*old);
        if (code != EngineError::None)
            return failBatch(code, archivePath + ": " + directory.errorText() + "; the archive was not changed");
    }

    FileCollector collector(m_options);
    // Device and inode identify the archive itself, however its path is spelled, so that adding
    // the folder it lies in does not pack the archive into itself.
    if (exists)
        collector.exclude(archiveStat.st_dev, archiveStat.st_ino);
    for (const std::string &spec : m_options.specs)
        collector.collect(spec);

    const std::vector<EntryInfo> &oldEntries = directory.entries();
    std::map<std::string, size_t> existingNames;
    for (size_t i = 0; i < oldEntries.size(); ++i)
        existingNames.emplace(oldEntries[i].name, i);
    std::vector<bool> replaced(oldEntries.size(), false);
    std::set<std::string> batchNames;
    std::vector<SourceItem> plan;
    std::map<size_t, size_t> replacedByItem;  // plan index -> old entry it replaces
    std::vector<FileCollector::Problem> problems = collector.problems();
    // Decides for each source whether it goes into the plan. Without options a source always does;
    // with update it must be new to the archive or newer than its entry; with freshen alone, names
    // not in the archive are dropped as well. If both are set, update's rule for new names wins.
    for (const SourceItem &item : collector.items()) {
        // The first source with a stored name wins; later ones are reported and left out.
        if (!batchNames.insert(item.storedName).second) {
            problems.push_back({ EngineError::DuplicateName,
                                 item.path + ": another file of this batch has the same name " + item.storedName });
            continue;
        }
        const auto it = existingNames.find(item.storedName);
        if (it != existingNames.end()) {
            if ((m_options.update || m_options.freshen) && !isNewer(item, oldEntries[it->second]))
                continue;
            replaced[it->second] = true;
            // The item is pushed below, so the present plan size is the index it will get.
            replacedByItem[plan.size()] = it->second;
        } else if (m_options.freshen && !m_options.update) {
            continue;
        }
        plan.push_back(item);
    }

    uint64_t totalBytes = 0;
    for (const SourceItem &item : plan)
        totalBytes += item.size;
    // Set before the calls, so that a later failBatch() does not send a second pair of totals.
    totalsSent = true;
    if (!m_observer.fileTotal(plan.size()) || !m_observer.byteTotal(totalBytes))
        stepper.cancel();
    for (const FileCollector::Problem &problem : problems)
        say(problem.code, problem.text);
    // Nothing to add means no temporary file is created and the archive is not rewritten.
    if (plan.empty() || stepper.cancelled())
        return finish(0);

    // Its destructor discards the temporary file, which is what lets each return before commit()
    // drop the new archive without further cleanup.
    AtomicFile target;
    std::string error;
    if (!target.create(archivePath, error))
        return failBatch(EngineError::ArchiveWriteFailed, archivePath + ": " + error);
    OutputStream out(target.descriptor());
    const std::string unchanged = "; the archive was not changed";
    auto writeFailure = [&]() {
        return failBatch(EngineError::ArchiveWriteFailed,
                         archivePath + ": cannot write the new archive: " + std::strerror(out.error()) + unchanged);
    };

    std::vector<EntryInfo> kept;
    if (exists) {
        // Whatever precedes the first entry, such as a self-extractor's program, is carried over
        // first.
        if (!out.copyFrom(old->descriptor(), 0, directory.prefixSize()))
            return writeFailure();
        for (size_t i = 0; i < oldEntries.size(); ++i) {
            if (replaced[i])
                continue;
            uint64_t length = 0;
            // Kept entries are copied as raw bytes, neither unpacked nor checked against their
            // CRC. Their extent has to be known exactly, so one that cannot be worked out stops
            // the whole update.
            if (!entryExtent(*old, oldEntries[i], directory.centralStart(), length))
                return failBatch(EngineError::ArchiveCorrupt,
                                 archivePath + ": the data of entry " + oldEntries[i].name + " is damaged" + unchanged);
            EntryInfo copy = oldEntries[i];
            // The copied bytes stay the same; what changes is the place, which the new central
            // header must state. Read the position before copying, as copyFrom() moves it.
            copy.localHeaderOffset = out.position();
            if (!out.copyFrom(old->descriptor(), oldEntries[i].localHeaderOffset, length))
                return writeFailure();
            kept.push_back(std::move(copy));
        }
    }

    NewEntryWriter writer(m_options, out, m_observer, stepper);
    if (!writer.writeAll(plan)) {
        // A false result covers both cancelling and a fatal write error; cancelling is reported by
        // finish(), so it is sorted out first.
        if (writer.cancelled() || stepper.cancelled())
            return finish(0);
        return failBatch(EngineError::ArchiveWriteFailed, archivePath + ": " + writer.fatalText() + unchanged);
    }
    // With no source stored, the temporary file is given up and the old archive stays, replaced
    // entries included.
    if (writer.written().empty())
        return finish(0);

    // A file that could not be read must not cost the entry it was to replace:
    // the old entry goes back in, after the new ones.
    const std::set<size_t> writtenItems(writer.writtenItems().begin(), writer.writtenItems().end());
    // If plan index 3 was to replace old entry 7 and 3 is not among the written items, entry 7 is
    // copied here after all.
    for (const auto &[item, oldIndex] : replacedByItem) {
        if (writtenItems.count(item))
            continue;
        uint64_t length = 0;
        if (!entryExtent(*old, oldEntries[oldIndex], directory.centralStart(), length))
            return failBatch(EngineError::ArchiveCorrupt,
                             archivePath + ": the data of entry " + oldEntries[oldIndex].name + " is damaged" + unchanged);
        EntryInfo copy = oldEntries[oldIndex];
        copy.localHeaderOffset = out.position();
        if (!out.copyFrom(old->descriptor(), oldEntries[oldIndex].localHeaderOffset, length))
            return writeFailure();
        kept.push_back(std::move(copy));
    }

    // Built in memory because the end record needs the directory's size and offset. Kept entries
    // come first, then new ones, and the entry count covers both lists.
    std::vector<uint8_t> central;
    for (const EntryInfo &e : kept)
        ZipRecords::appendCentralHeader(central, e, false);
    for (const EntryInfo &e : writer.written())
        ZipRecords::appendCentralHeader(central, e, true);
    const uint64_t centralOffset = out.position();
    std::vector<uint8_t> end;
    ZipRecords::appendEnd(end, kept.size() + writer.written().size(), centralOffset, central.size(),
                          directory.comment());
    // The flush has to come before commit(), which syncs the descriptor and cannot see bytes still
    // held by out.
    if (!out.write(central) || !out.write(end) || !out.flush())
        return writeFailure();

    mode_t mode = archiveStat.st_mode & 07777;
    if (!exists) {
        // The umask can be read only by setting it, so the old value is put straight back. A mask
        // of 022 gives mode 0644.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (!target.commit(mode, error))
        return failBatch(EngineError::ArchiveWriteFailed, archivePath + ": " + error + unchanged);

    // Done after the commit, when the path names the new file. The archive takes the time of its
    // newest entry; UTIME_OMIT leaves the access time alone.
    if (m_options.zipTime) {
        int64_t newest = 0;
        for (const EntryInfo &e : kept)
            newest = std::max(newest, e.modificationTime);
        for (const EntryInfo &e : writer.written())
            newest = std::max(newest, e.modificationTime);
        const struct timespec times[2] = { { 0, UTIME_OMIT }, { static_cast<time_t>(newest), 0 } };
        ::utimensat(AT_FDCWD, archivePath.c_str(), times, 0);
    }
    if (m_options.move) {
        // Only now that the new archive is in place may the sources go.
        std::vector<std::string> folders;
        // Goes through the written items rather than the plan, so a source that did not get into
        // the archive keeps its file.
        for (size_t index : writer.writtenItems()) {
            const SourceItem &item = plan[index];
            if (item.isDirectory) {
                folders.push_back(item.path);
            } else if (::unlink(item.path.c_str()) != 0) {
                say(EngineError::SourceDeleteFailed, item.path + ": cannot delete: " + std::strerror(errno));
            }
        }
        // A folder inside another has the longer path, so sorting by length removes "a/b" before
        // "a".
        std::sort(folders.begin(), folders.end(), [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
        // rmdir() fails on a folder that is not empty, so one still holding files that were not
        // archived stays. This is expected and not reported.
        for (const std::string &folder : folders)
            ::rmdir(folder.c_str());
    }
    return finish(static_cast<uint32_t>(writer.written().size()));
}

} // namespace qvzip::engine
