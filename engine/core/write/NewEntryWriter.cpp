#include "NewEntryWriter.h"

#include "AesEncryptor.h"
#include "Deflater.h"
#include "DosTime.h"
#include "LittleEndian.h"
#include "LongPath.h"
#include "RetryOnEintr.h"
#include "WorkerPool.h"
#include "ZipConstants.h"
#include "ZipCrypto.h"
#include "ZipRecords.h"

#include <libdeflate.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvzip::engine {

using namespace zip;

namespace {

constexpr size_t MaxJobsInFlight = 64;
// Jobs of this size or more take their buffers from the spare jobs, so large
// files reuse the same few buffers instead of faulting in fresh pages.
constexpr size_t RecycledJobSize = NewEntryWriter::ChunkSize / 4;
// A piece is written just before the next is read, so one spare is enough.
constexpr size_t MaxSpareJobs = 1;
// With AES, pieces handed to the sealing thread ahead of the one being
// written, so that it has work while this thread reads and writes.
constexpr size_t SealingAhead = 3;

bool isValidUtf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c >> 5) == 6)
            extra = 1;
        else if ((c >> 4) == 14)
            extra = 2;
        else if ((c >> 3) == 30)
            extra = 3;
        else
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

bool isAscii(const std::string &s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool readFully(int fd, uint8_t *buffer, size_t length, bool &shortRead)
{
    shortRead = false;
    while (length > 0) {
        const ssize_t n = retryOnEintr([&] { return ::read(fd, buffer, length); });
        if (n < 0)
            return false;
        if (n == 0) {
            shortRead = true;
            return false;
        }
        buffer += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

struct CompressionJob {
    size_t item = 0;
    bool first = false;
    bool last = false;
    uint64_t fileSize = 0;
    bool failed = false;
    EngineError code = EngineError::None;
    std::string problem;
    PieceBuffer input;
    PieceBuffer output;
    bool deflated = false;
    bool continuable = false;  // a non-final piece's stream is ready to be followed
    // A non-final piece is made continuable on the workers: two pieces of a
    // file at a time where they pair up (walking two streams together costs
    // little more than one), by whichever of the two finishes second.
    bool joinAlone = false;              // non-final, without a partner
    bool pairFirst = false;              // the first of a pair
    CompressionJob *partner = nullptr;   // the other of a pair
    std::atomic<int> pairFinished { 0 };  // in the first: how many of the pair are compressed
    uint32_t crc = 0;
    bool done = false;
    // A small file is read by the worker too, so opening and reading many
    // small files runs in parallel as well.
    std::string path;
    uint64_t accounted = 0;  // bytes counted against the in-flight limit
    // WinZip AES. A file in one piece is encrypted by its worker, keys (a
    // thousand rounds of HMAC, for every small file) and all. A larger file's
    // keys are made when it is opened; a stored piece is encrypted by its
    // worker (the counter mode starts anywhere), and the sealing thread takes
    // the pieces in order for the authentication code, which runs over all of
    // them, encrypting the deflated ones, whose place is known only then.
    bool aesWanted = false;
    std::shared_ptr<AesEncryptor> fileAes;  // a larger file's, shared by its pieces
    uint64_t streamOffset = 0;              // a stored piece's place in the file
    bool encrypted = false;                 // by the worker
    uint8_t aesHeader[AesEncryptor::HeaderSize] = {};   // the first piece's
    uint8_t authCode[AesEncryptor::AuthCodeSize] = {};  // the last piece's
    bool sealed = false;                    // the sealing thread is done with it

    // Ready for another piece, keeping the buffers' room.
    void reset()
    {
        item = 0;
        first = last = failed = deflated = continuable = done = joinAlone = pairFirst = false;
        partner = nullptr;
        pairFinished = 0;
        fileSize = 0;
        code = EngineError::None;
        problem.clear();
        input.clear();
        output.clear();
        crc = 0;
        path.clear();
        accounted = 0;
        aesWanted = sealed = encrypted = false;
        fileAes.reset();
        streamOffset = 0;
    }

    // A piece of a file in several pieces, still to be encrypted.
    bool needsSealing() const { return aesWanted && !(first && last) && !failed; }

    uint8_t *data() { return deflated ? output.data() : input.data(); }
    size_t dataSize() const { return deflated ? output.size() : input.size(); }

    // A compressed piece that another one follows, not yet made continuable.
    bool needsJoining() const { return done && !failed && deflated && !last && !continuable; }

    void joinFailed()
    {
        failed = true;
        code = EngineError::Internal;
        problem = "compression failed";
    }

    // After compressing: makes this piece continuable, or both of its pair
    // when the partner is compressed already.
    void join()
    {
        if (joinAlone) {
            if (deflated && !failed) {
                continuable = Deflater::makeContinuable(output);
                if (!continuable)
                    joinFailed();
            }
            return;
        }
        if (!pairFirst && !partner)
            return;
        CompressionJob &a = pairFirst ? *this : *partner;
        if (a.pairFinished.fetch_add(1, std::memory_order_acq_rel) != 1)
            return;  // the partner, finishing second, joins both
        CompressionJob &b = *a.partner;
        if (!a.deflated || a.failed || !b.deflated || b.failed)
            return;  // the item is dropped
        const bool ok = Deflater::makeContinuable(a.output, b.output);
        a.continuable = b.continuable = ok;
        if (!ok)
            a.joinFailed();
    }

    void fail(EngineError error, const std::string &text)
    {
        failed = true;
        code = error;
        problem = path + ": " + text;
    }

    bool load()
    {
        const UniqueFd fd = LongPath::open(path, O_RDONLY);
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            fail(EngineError::SourceOpenFailed, std::strerror(errno));
            return false;
        }
        bool ok = S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= NewEntryWriter::ChunkSize;
        if (!ok)
            fail(S_ISREG(st.st_mode) ? EngineError::SourceChanged : EngineError::SourceOpenFailed,
                 S_ISREG(st.st_mode) ? "the file grew while it was added" : "not a regular file");
        if (ok) {
            input.resize(static_cast<size_t>(st.st_size));
            fileSize = input.size();
            bool shortRead = false;
            ok = readFully(fd.get(), input.data(), input.size(), shortRead);
            if (!ok)
                fail(shortRead ? EngineError::SourceChanged : EngineError::SourceReadFailed,
                     shortRead ? "the file became shorter while it was read" : std::strerror(errno));
        }
        return ok;
    }

    void encryptionFailed(const char *text)
    {
        failed = true;
        code = EngineError::Internal;
        problem = path + ": " + text;
    }

    void encrypt(const std::string &password)
    {
        if (first && last) {
            AesEncryptor aes;
            if (!aes.start(password))
                return encryptionFailed("the encryption cannot start (the system's random source failed)");
            std::memcpy(aesHeader, aes.header(), sizeof aesHeader);
            if (!aes.encrypt(data(), dataSize()))
                return encryptionFailed("encryption failed");
            aes.finish(authCode);
        } else if (!deflated && fileAes) {
            AesCounterMode counterMode;
            if (!counterMode.start(fileAes->key(), AesEncryptor::KeySize, streamOffset)
                || !counterMode.apply(input.data(), input.size()))
                return encryptionFailed("encryption failed");
            encrypted = true;
        }
    }

    void run(int level, const std::atomic<bool> &abort, const std::string &password)
    {
        if (abort)
            return;
        try {
            if (!path.empty() && !load())
                return;
            crc = libdeflate_crc32(0, input.data(), input.size());
            if (level > 0 && !input.empty()) {
                deflated = Deflater::compress(input.data(), input.size(), level, output);
                if (!deflated && !(first && last)) {
                    failed = true;
                    code = EngineError::Internal;
                    problem = "compression failed";
                }
                if (first && last && deflated && output.size() >= input.size())
                    deflated = false;
            }
            join();
            if (aesWanted && !failed)
                encrypt(password);
        } catch (...) {
            failed = true;
            code = EngineError::OutOfMemory;
            problem = "out of memory";
        }
    }
};

struct NewEntryWriter::Current {
    size_t item = 0;
    EntryInfo entry;
    uint64_t start = 0;
    ZipRecords::LocalLayout layout;
    bool zip64 = false;
    bool descriptor = false;
    bool singlePiece = false;
    bool directory = false;
    std::unique_ptr<ZipCrypto> crypto;
    bool aes = false;
    uint8_t authCode[AesEncryptor::AuthCodeSize] = {};
    std::unique_ptr<AesEncryptor> rewriteAes;  // for data encrypted here, on this thread
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
};

NewEntryWriter::NewEntryWriter(const AddOptions &options, OutputStream &out, ProgressObserver &observer,
                               ProgressStepper &stepper)
    : m_options(options), m_out(out), m_observer(observer), m_stepper(stepper)
{}

NewEntryWriter::~NewEntryWriter() = default;

bool NewEntryWriter::fatal(const std::string &text)
{
    m_fatalText = text;
    return false;
}

bool NewEntryWriter::writeFailed()
{
    return fatal(std::string("cannot write the archive: ") + std::strerror(m_out.error()));
}

bool NewEntryWriter::itemProblem(EngineError code, const std::string &text)
{
    if (!m_observer.message(code, text)) {
        m_stepper.cancel();
        m_cancelled = true;
    }
    return !m_cancelled;
}

bool NewEntryWriter::writeAll(SourceItems &items)
{
    m_items = &items;
    // One entry per item at most: grown by doubling, the list would need up to
    // twice its room, and both copies at once while moving.
    m_writtenItems.reserve(m_writtenItems.size() + items.size());
    const int level = std::clamp(m_options.level, 0, 9);
    const unsigned threads = m_options.threads ? m_options.threads : WorkerPool::defaultThreads();
    m_pool = std::make_unique<WorkerPool>(threads);
    // Enough to keep every worker busy while one finished piece waits to be
    // written and the next is read; more only costs memory.
    const size_t maxBytesInFlight = (threads + 2) * ChunkSize;
    std::atomic<bool> abort { false };
    std::deque<std::unique_ptr<CompressionJob>> inFlight;
    // With AES, the pieces being encrypted: SealingAhead ahead of the one being written.
    std::deque<std::unique_ptr<CompressionJob>> sealing;
    if (m_options.encrypt && m_options.encryption == AddOptions::Encryption::Aes256)
        m_sealer = std::make_unique<WorkerPool>(1);
    const std::string &password = m_options.password;
    size_t bytesInFlight = 0;
    bool ok = true;
    while (ok) {
        while (inFlight.size() < MaxJobsInFlight
               && (inFlight.empty() || bytesInFlight + nextJobBytes() <= maxBytesInFlight)) {
            std::unique_ptr<CompressionJob> job = nextJob();
            if (!job)
                break;
            if (job->accounted == 0)
                job->accounted = job->input.size();
            bytesInFlight += job->accounted;
            CompressionJob *raw = job.get();
            if (raw->failed)
                raw->done = true;
            else
                m_pool->submit([raw, level, &abort, &password] { raw->run(level, abort, password); }, &raw->done);
            inFlight.push_back(std::move(job));
        }
        if (inFlight.empty() && sealing.empty())
            break;
        if (!inFlight.empty()) {
            std::unique_ptr<CompressionJob> job = std::move(inFlight.front());
            inFlight.pop_front();
            m_pool->wait(&job->done);
            bytesInFlight -= job->accounted;
            joinPieces(*job);
            if (!m_sealer) {
                ok = consume(*job);
                recycle(std::move(job));
                continue;
            }
            CompressionJob *raw = job.get();
            if (raw->needsSealing())
                m_sealer->submit([this, raw] { sealPiece(*raw); }, &raw->sealed);
            else
                raw->sealed = true;
            sealing.push_back(std::move(job));
            if (sealing.size() < SealingAhead + 1 && !inFlight.empty())
                continue;
        }
        std::unique_ptr<CompressionJob> job = std::move(sealing.front());
        sealing.pop_front();
        m_sealer->wait(&job->sealed);
        ok = consume(*job);
        recycle(std::move(job));
    }
    abort = true;
    for (const auto &job : inFlight)
        m_pool->wait(&job->done);
    for (const auto &job : sealing)
        m_sealer->wait(&job->sealed);
    m_sealer.reset();
    m_readAes.reset();
    m_pool.reset();
    m_spareJobs.clear();
    return ok;
}

size_t NewEntryWriter::pieceLength(uint64_t fileSize, uint64_t offset)
{
    const uint64_t left = fileSize - std::min(offset, fileSize);
    if (fileSize <= ChunkSize)
        return static_cast<size_t>(left);
    uint64_t pieces = std::max<uint64_t>(2, fileSize / ChunkSize);
    pieces -= pieces % 2;
    // Whole chunks up to the last two pieces, which share the rest and
    // differ by a byte at most.
    const uint64_t lastTwoStart = (pieces - 2) * ChunkSize;
    if (offset < lastTwoStart)
        return ChunkSize;
    return static_cast<size_t>(offset == lastTwoStart ? (left + 1) / 2 : left);
}

// On the sealing thread, a piece at a time in the archive's order; the last
// takes the authentication code.
void NewEntryWriter::sealPiece(CompressionJob &job)
{
    AesEncryptor &aes = *job.fileAes;
    if (job.encrypted) {
        aes.authenticate(job.data(), job.dataSize());
    } else if (!aes.encrypt(job.data(), job.dataSize())) {
        job.failed = true;
        job.code = EngineError::Internal;
        job.problem = (*m_items)[job.item].path + ": encryption failed";
    }
    if (job.last)
        aes.finish(job.authCode);
}

// The first of a pair is ready once its partner is: whichever finished
// second made both continuable. A piece left without a partner (its partner's
// read failed, or was never made) is made continuable here.
void NewEntryWriter::joinPieces(CompressionJob &job)
{
    if (m_openPair == &job)
        m_openPair = nullptr;
    if (job.pairFirst && job.partner)
        m_pool->wait(&job.partner->done);
    if (!job.needsJoining())
        return;
    job.continuable = Deflater::makeContinuable(job.output);
    if (!job.continuable)
        job.joinFailed();
}

std::unique_ptr<CompressionJob> NewEntryWriter::newJob(uint64_t size)
{
    if (size >= RecycledJobSize && !m_spareJobs.empty()) {
        std::unique_ptr<CompressionJob> job = std::move(m_spareJobs.back());
        m_spareJobs.pop_back();
        return job;
    }
    return std::make_unique<CompressionJob>();
}

void NewEntryWriter::recycle(std::unique_ptr<CompressionJob> job)
{
    // The pieces the sealing thread holds come back one by one as well.
    const size_t spares = m_sealer ? MaxSpareJobs + SealingAhead : MaxSpareJobs;
    if (job->input.capacity() < RecycledJobSize || m_spareJobs.size() >= spares)
        return;
    job->reset();
    m_spareJobs.push_back(std::move(job));
}

// What the next job will count against the in-flight limit.
uint64_t NewEntryWriter::nextJobBytes() const
{
    if (m_readFd.valid())
        return pieceLength(m_readSize, m_readOffset);
    if (m_nextItem >= m_items->size())
        return 0;
    const SourceItem &item = (*m_items)[m_nextItem];
    if (item.isDirectory)
        return 0;
    return item.size <= ChunkSize ? std::max<uint64_t>(item.size, 1) : pieceLength(item.size, 0);
}

std::unique_ptr<CompressionJob> NewEntryWriter::nextJob()
{
    const SourceItems &items = *m_items;
    if (m_nextItem >= items.size())
        return nullptr;
    const SourceItem &item = items[m_nextItem];
    auto job = newJob(item.isDirectory ? 0 : m_readFd.valid() ? m_readSize - m_readOffset : item.size);
    job->item = m_nextItem;
    job->aesWanted = m_options.encrypt && m_options.encryption == AddOptions::Encryption::Aes256 && !item.isDirectory;
    if (item.isDirectory) {
        job->first = job->last = true;
        ++m_nextItem;
        return job;
    }
    auto failJob = [&](EngineError code, std::string text) {
        job->failed = true;
        job->code = code;
        job->problem = item.path + ": " + text;
        job->last = true;
        m_readFd.reset();
        m_readAes.reset();
        m_openPair = nullptr;
        ++m_nextItem;
        return std::move(job);
    };
    if (!m_readFd.valid() && item.size <= ChunkSize) {
        job->first = job->last = true;
        job->path = item.path;
        job->accounted = std::max<uint64_t>(item.size, 1);
        ++m_nextItem;
        return job;
    }
    if (!m_readFd.valid()) {
        job->first = true;
        m_readFd = LongPath::open(item.path, O_RDONLY);
        struct stat st {};
        if (!m_readFd.valid() || ::fstat(m_readFd.get(), &st) != 0)
            return failJob(EngineError::SourceOpenFailed, std::strerror(errno));
        if (!S_ISREG(st.st_mode))
            return failJob(EngineError::SourceOpenFailed, "not a regular file");
        ::posix_fadvise(m_readFd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        m_readSize = static_cast<uint64_t>(st.st_size);
        m_readOffset = 0;
        if (job->aesWanted) {
            m_readAes = std::make_shared<AesEncryptor>();
            if (!m_readAes->start(m_options.password))
                return failJob(EngineError::Internal,
                               "the encryption cannot start (the system's random source failed)");
            std::memcpy(job->aesHeader, m_readAes->header(), sizeof job->aesHeader);
        }
    }
    job->fileAes = m_readAes;
    job->streamOffset = m_readOffset;
    job->fileSize = m_readSize;
    const size_t n = pieceLength(m_readSize, m_readOffset);
    job->input.resize(n);
    bool shortRead = false;
    if (!readFully(m_readFd.get(), job->input.data(), n, shortRead))
        return failJob(shortRead ? EngineError::SourceChanged : EngineError::SourceReadFailed,
                       shortRead ? "the file became shorter while it was read" : std::strerror(errno));
    m_readOffset += n;
    job->last = m_readOffset == m_readSize;
    if (job->last) {
        m_readFd.reset();
        m_readAes.reset();
        ++m_nextItem;
    } else if (m_openPair) {
        job->partner = m_openPair;
        m_openPair->partner = job.get();
        m_openPair = nullptr;
    } else if (m_readOffset + pieceLength(m_readSize, m_readOffset) < m_readSize) {
        job->pairFirst = true;  // the next piece is not the last either
        m_openPair = job.get();
    } else {
        job->joinAlone = true;
    }
    return job;
}

bool NewEntryWriter::consume(CompressionJob &job)
{
    if (job.first) {
        if (job.failed)
            return itemProblem(job.code, job.problem);
        if (!startEntry(job))
            return false;
    } else if (!m_current || m_current->item != job.item) {
        return true;  // the rest of an item that was dropped
    }
    if (job.failed) {
        if (!m_out.truncate(m_current->start))
            return writeFailed();
        m_current.reset();
        m_stepper.drop();
        return itemProblem(job.code, job.problem);
    }
    Current &c = *m_current;
    c.crc = static_cast<uint32_t>(crc32_combine64(c.crc, job.crc, static_cast<z_off64_t>(job.input.size())));
    c.uncompressed += job.input.size();
    if (job.last && c.aes)
        std::memcpy(c.authCode, job.authCode, sizeof c.authCode);
    uint8_t *data = c.entry.method == MethodDeflated ? job.output.data() : job.input.data();
    const size_t length = c.entry.method == MethodDeflated ? job.output.size() : job.input.size();
    if (!writeData(data, length))
        return false;
    if (!m_stepper.add(job.input.size())) {
        m_cancelled = true;
        return false;
    }
    return job.last ? finishEntry() : true;
}

bool NewEntryWriter::startEntry(CompressionJob &job)
{
    const SourceItem &item = (*m_items)[job.item];
    auto c = std::make_unique<Current>();
    c->item = job.item;
    c->start = m_out.position();
    c->directory = item.isDirectory;
    c->singlePiece = job.first && job.last;
    describeEntry(job, *c);
    const EntryInfo &e = c->entry;
    if (!m_observer.fileStart(e.name, item.isDirectory ? 0 : job.fileSize)) {
        m_stepper.cancel();
        m_cancelled = true;
        return false;
    }
    if (!m_out.write(localHeaderOf(*c)))
        return writeFailed();
    if (c->aes) {
        if (!m_out.write(job.aesHeader, sizeof job.aesHeader))
            return writeFailed();
        c->compressed += sizeof job.aesHeader;
    } else if (e.flags & FlagEncrypted) {
        const uint8_t check = c->descriptor ? static_cast<uint8_t>(e.dosDateTime >> 8) : static_cast<uint8_t>(e.crc32 >> 24);
        if (!writeEncryptionHeader(*c, check))
            return false;
    }
    m_current = std::move(c);
    return true;
}

// The header fields: from the file's metadata, and for a file compressed in
// one piece also from its finished data.
void NewEntryWriter::describeEntry(const CompressionJob &job, Current &c)
{
    SourceItem &item = (*m_items)[job.item];
    EntryInfo &e = c.entry;
    e.name = std::move(item.storedName);  // not needed again, and a long list holds many
    e.modificationTime = item.modificationTime;
    e.dosDateTime = DosTime::fromUnix(item.modificationTime);
    const uint8_t host = m_options.forceDos ? HostDos : HostUnix;
    e.versionMadeBy = static_cast<uint16_t>((host << 8) | 30);
    const uint32_t readOnly = (item.mode & S_IWUSR) ? 0 : 0x01;
    if (m_options.forceDos)
        e.externalAttributes = (item.isDirectory ? 0x10 : 0x20) | readOnly;
    else
        e.externalAttributes = (static_cast<uint32_t>(item.mode & 0xffff) << 16) | (item.isDirectory ? 0x10 : 0) | readOnly;
    if (item.isDirectory)
        e.method = MethodStored;
    else if (c.singlePiece)
        e.method = job.deflated ? MethodDeflated : MethodStored;
    else
        e.method = m_options.level > 0 ? MethodDeflated : MethodStored;
    const bool encrypt = m_options.encrypt && !item.isDirectory;
    c.aes = encrypt && m_options.encryption == AddOptions::Encryption::Aes256;
    e.versionNeeded = (e.method == MethodDeflated || encrypt || item.isDirectory) ? VersionDefault : 10;
    if (c.aes) {
        e.versionNeeded = VersionAes;
        e.versionMadeBy = static_cast<uint16_t>((host << 8) | VersionAes);
    }
    if (!isAscii(e.name) && isValidUtf8(e.name))
        e.flags |= FlagUtf8;
    if (encrypt) {
        e.flags |= FlagEncrypted;
        // ZipCrypto's check byte cannot wait for the CRC; AES has none.
        if (!c.singlePiece && !c.aes)
            e.flags |= FlagDataDescriptor;
    }
    c.descriptor = (e.flags & FlagDataDescriptor) != 0;
    c.zip64 = !item.isDirectory && job.fileSize >= ZipRecords::Zip64Threshold;
    if (c.singlePiece) {
        e.crc32 = job.crc;
        e.uncompressedSize = job.input.size();
        e.compressedSize = (e.method == MethodDeflated ? job.output.size() : job.input.size())
            + (c.aes ? AesEncryptor::Overhead : encrypt ? ZipCrypto::HeaderSize : 0);
    }
}

namespace {

// The header fields of a WinZip AES entry (AE-2: no CRC; see the README).
void wrapInAes(EntryInfo &e)
{
    e.aesMethod = e.method;
    e.method = MethodAes;
    e.isAes = true;
    e.isEncrypted = true;
    e.aesVersion = 2;
    e.aesStrength = AesEncryptor::Strength;
    e.crc32 = 0;
}

} // namespace

std::vector<uint8_t> NewEntryWriter::localHeaderOf(Current &c)
{
    if (!c.aes)
        return ZipRecords::localHeader(c.entry, c.zip64, true, c.layout);
    EntryInfo e;
    e.name = c.entry.name;
    e.modificationTime = c.entry.modificationTime;
    e.dosDateTime = c.entry.dosDateTime;
    e.flags = c.entry.flags;
    e.method = c.entry.method;
    e.versionNeeded = c.entry.versionNeeded;
    e.compressedSize = c.entry.compressedSize;
    e.uncompressedSize = c.entry.uncompressedSize;
    wrapInAes(e);
    return ZipRecords::localHeader(e, c.zip64, true, c.layout);
}

// A fresh cipher for the entry and its random header in front of the data.
bool NewEntryWriter::writeEncryptionHeader(Current &c, uint8_t check)
{
    c.crypto = std::make_unique<ZipCrypto>(m_options.password);
    uint8_t header[ZipCrypto::HeaderSize];
    if (!c.crypto->makeHeader(header, check))
        return fatal("the system's random source failed");
    if (!m_out.write(header, sizeof header))
        return writeFailed();
    c.compressed += sizeof header;
    return true;
}

bool NewEntryWriter::writeData(uint8_t *data, size_t length)
{
    Current &c = *m_current;
    if (c.crypto)
        c.crypto->encrypt(data, length);
    else if (c.rewriteAes && !c.rewriteAes->encrypt(data, length))
        return fatal("encryption failed");
    if (!m_out.write(data, length))
        return writeFailed();
    c.compressed += length;
    return true;
}

bool NewEntryWriter::rewriteStored()
{
    // Chunked deflate turned out larger than the file: store it instead. The
    // file is read a second time; its CRC must not have changed.
    Current &c = *m_current;
    const SourceItem &item = (*m_items)[c.item];
    EntryInfo &e = c.entry;
    if (!m_out.truncate(c.start))
        return writeFailed();
    e.method = MethodStored;
    e.versionNeeded = c.aes ? VersionAes : (e.flags & FlagEncrypted) ? VersionDefault : 10;
    c.compressed = 0;
    if (!m_out.write(localHeaderOf(c)))
        return writeFailed();
    if (c.crypto && !writeEncryptionHeader(c, static_cast<uint8_t>(e.dosDateTime >> 8)))
        return false;
    if (c.aes) {
        // A fresh salt, so that no keystream meets two different data.
        c.rewriteAes = std::make_unique<AesEncryptor>();
        if (!c.rewriteAes->start(m_options.password))
            return fatal("the system's random source failed");
        if (!m_out.write(c.rewriteAes->header(), AesEncryptor::HeaderSize))
            return writeFailed();
        c.compressed += AesEncryptor::HeaderSize;
    }
    const UniqueFd fd = LongPath::open(item.path, O_RDONLY);
    std::vector<uint8_t> buffer(1 << 20);
    uint32_t crc = 0;
    uint64_t left = c.uncompressed;
    bool ok = fd.valid();
    while (ok && left > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        bool shortRead = false;
        ok = readFully(fd.get(), buffer.data(), n, shortRead);
        if (ok) {
            crc = libdeflate_crc32(crc, buffer.data(), n);
            if (!writeData(buffer.data(), n))
                return false;
            left -= n;
        }
    }
    if (!ok || crc != c.crc) {
        if (!m_out.truncate(c.start))
            return writeFailed();
        m_current.reset();
        return itemProblem(EngineError::SourceChanged, item.path + ": the file changed while it was read");
    }
    return true;
}

// A header written before its data gets the CRC and sizes once they are known.
bool NewEntryWriter::patchLocalHeader(const Current &c)
{
    const EntryInfo &e = c.entry;
    uint8_t field[8];
    le::set32(field, e.crc32);
    bool ok = m_out.patch(c.start + zipformat::LocalHeader::CrcAt, field, 4);
    if (c.zip64) {
        uint8_t sizes[16];
        le::set64(sizes, e.uncompressedSize);
        le::set64(sizes + 8, e.compressedSize);
        ok = ok && m_out.patch(c.start + c.layout.zip64At, sizes, 16);
    } else {
        uint8_t sizes[8];
        le::set32(sizes, static_cast<uint32_t>(e.compressedSize));
        le::set32(sizes + 4, static_cast<uint32_t>(e.uncompressedSize));
        ok = ok && m_out.patch(c.start + zipformat::LocalHeader::CompressedSizeAt, sizes, 8);
    }
    if (!ok)
        return writeFailed();
    return true;
}

void NewEntryWriter::appendCentralRecord(const EntryInfo &e)
{
    constexpr size_t BlockSize = 1 << 20;
    m_record.clear();
    ZipRecords::appendCentralHeader(m_record, e, true);
    if (m_centralRecords.empty() || m_centralRecords.back().size() + m_record.size() > BlockSize) {
        m_centralRecords.emplace_back();
        m_centralRecords.back().reserve(std::max(BlockSize, m_record.size()));
    }
    m_centralRecords.back().insert(m_centralRecords.back().end(), m_record.begin(), m_record.end());
}

bool NewEntryWriter::finishEntry()
{
    Current &c = *m_current;
    EntryInfo &e = c.entry;
    const uint64_t overhead = c.crypto ? ZipCrypto::HeaderSize : c.aes ? AesEncryptor::HeaderSize : 0;
    if (!c.singlePiece && e.method == MethodDeflated && c.compressed - overhead >= c.uncompressed) {
        if (!rewriteStored())
            return false;
        if (!m_current)
            return true;  // dropped with a message
    }
    if (c.aes) {
        if (c.rewriteAes)
            c.rewriteAes->finish(c.authCode);
        if (!m_out.write(c.authCode, sizeof c.authCode))
            return writeFailed();
        c.compressed += sizeof c.authCode;
    }
    e.crc32 = c.crc;
    e.uncompressedSize = c.uncompressed;
    e.compressedSize = c.compressed;
    if (c.aes) {
        wrapInAes(e);
        ZipRecords::appendAesExtra(e.centralExtra, e);
    }
    if (!c.descriptor && !c.singlePiece && !patchLocalHeader(c))
        return false;
    if (c.descriptor) {
        std::vector<uint8_t> descriptor;
        ZipRecords::appendDataDescriptor(descriptor, e.crc32, e.compressedSize, e.uncompressedSize, c.zip64);
        if (!m_out.write(descriptor))
            return writeFailed();
    }
    if (!m_stepper.flush()) {
        m_cancelled = true;
        return false;
    }
    e.localHeaderOffset = c.start;
    appendCentralRecord(e);
    m_newestWritten = std::max(m_newestWritten, e.modificationTime);
    m_writtenItems.push_back(c.item);
    // The path is needed again only to delete a moved file.
    if (!m_options.move)
        std::string().swap((*m_items)[c.item].path);
    m_current.reset();
    return true;
}

} // namespace qvzip::engine
