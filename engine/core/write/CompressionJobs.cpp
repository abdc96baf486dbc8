#include "CompressionJobs.h"

#include "AesEncryptor.h"
#include "Deflater.h"
#include "LongPath.h"
#include "ReadFully.h"
#include "WorkerPool.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace qvzip::engine {

namespace {

constexpr size_t MaxJobsInFlight = 64;
// Jobs of this size or more take their buffers from the spare jobs, so large
// files reuse the same few buffers instead of faulting in fresh pages.
constexpr size_t RecycledJobSize = CompressionJobs::ChunkSize / 4;
// A piece is written just before the next is read, so one spare is enough.
constexpr size_t MaxSpareJobs = 1;
// With AES, pieces handed to the sealing thread ahead of the one being
// written, so that it has work while this thread reads and writes.
constexpr size_t SealingAhead = 3;

} // namespace

// A piece and what compressing it takes on a worker.
struct CompressionJob : CompressedPiece {
    bool continuable = false;  // a non-final piece's stream is ready to be followed
    // A non-final piece is made continuable on the workers: two pieces of a
    // file at a time where they pair up (walking two streams together costs
    // little more than one), by whichever of the two finishes second.
    bool joinAlone = false;              // non-final, without a partner
    bool pairFirst = false;              // the first of a pair
    CompressionJob *partner = nullptr;   // the other of a pair
    std::atomic<int> pairFinished { 0 };  // in the first: how many of the pair are compressed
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
        bool ok = S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= CompressionJobs::ChunkSize;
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

CompressionJobs::CompressionJobs(const AddOptions &options, const SourceItems &items)
    : m_options(options)
    , m_items(items)
    , m_level(std::clamp(options.level, 0, 9))
    , m_aes(options.encrypt && options.encryption == AddOptions::Encryption::Aes256)
{
    const unsigned threads = options.threads ? options.threads : WorkerPool::defaultThreads();
    m_pool = std::make_unique<WorkerPool>(threads);
    m_maxBytesInFlight = (threads + 2) * ChunkSize;
    if (m_aes)
        m_sealer = std::make_unique<WorkerPool>(1);
}

CompressionJobs::~CompressionJobs()
{
    m_abort = true;
    for (const auto &job : m_inFlight)
        m_pool->wait(&job->done);
    for (const auto &job : m_sealing)
        m_sealer->wait(&job->sealed);
    m_sealer.reset();
    m_readAes.reset();
    m_pool.reset();
}

size_t CompressionJobs::pieceLength(uint64_t fileSize, uint64_t offset)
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

CompressedPiece *CompressionJobs::next()
{
    if (m_handedOut)
        recycle(std::move(m_handedOut));
    for (;;) {
        while (m_inFlight.size() < MaxJobsInFlight
               && (m_inFlight.empty() || m_bytesInFlight + nextJobBytes() <= m_maxBytesInFlight)) {
            std::unique_ptr<CompressionJob> job = nextJob();
            if (!job)
                break;
            if (job->accounted == 0)
                job->accounted = job->input.size();
            m_bytesInFlight += job->accounted;
            CompressionJob *raw = job.get();
            if (raw->failed)
                raw->done = true;
            else
                m_pool->submit([this, raw] { raw->run(m_level, m_abort, m_options.password); }, &raw->done);
            m_inFlight.push_back(std::move(job));
        }
        if (m_inFlight.empty() && m_sealing.empty())
            return nullptr;
        if (!m_inFlight.empty()) {
            std::unique_ptr<CompressionJob> job = std::move(m_inFlight.front());
            m_inFlight.pop_front();
            m_pool->wait(&job->done);
            m_bytesInFlight -= job->accounted;
            joinPieces(*job);
            if (!m_sealer) {
                m_handedOut = std::move(job);
                return m_handedOut.get();
            }
            CompressionJob *raw = job.get();
            if (raw->needsSealing())
                m_sealer->submit([this, raw] { sealPiece(*raw); }, &raw->sealed);
            else
                raw->sealed = true;
            m_sealing.push_back(std::move(job));
            if (m_sealing.size() < SealingAhead + 1 && !m_inFlight.empty())
                continue;
        }
        m_handedOut = std::move(m_sealing.front());
        m_sealing.pop_front();
        m_sealer->wait(&m_handedOut->sealed);
        return m_handedOut.get();
    }
}

// On the sealing thread, a piece at a time in the archive's order; the last
// takes the authentication code.
void CompressionJobs::sealPiece(CompressionJob &job)
{
    AesEncryptor &aes = *job.fileAes;
    if (job.encrypted) {
        aes.authenticate(job.data(), job.dataSize());
    } else if (!aes.encrypt(job.data(), job.dataSize())) {
        job.failed = true;
        job.code = EngineError::Internal;
        job.problem = m_items[job.item].path + ": encryption failed";
    }
    if (job.last)
        aes.finish(job.authCode);
}

// The first of a pair is ready once its partner is: whichever finished
// second made both continuable. A piece left without a partner (its partner's
// read failed, or was never made) is made continuable here.
void CompressionJobs::joinPieces(CompressionJob &job)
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

std::unique_ptr<CompressionJob> CompressionJobs::newJob(uint64_t size)
{
    if (size >= RecycledJobSize && !m_spareJobs.empty()) {
        std::unique_ptr<CompressionJob> job = std::move(m_spareJobs.back());
        m_spareJobs.pop_back();
        return job;
    }
    return std::make_unique<CompressionJob>();
}

void CompressionJobs::recycle(std::unique_ptr<CompressionJob> job)
{
    // The pieces the sealing thread holds come back one by one as well.
    const size_t spares = m_sealer ? MaxSpareJobs + SealingAhead : MaxSpareJobs;
    if (job->input.capacity() < RecycledJobSize || m_spareJobs.size() >= spares)
        return;
    job->reset();
    m_spareJobs.push_back(std::move(job));
}

// What the next job will count against the in-flight limit.
uint64_t CompressionJobs::nextJobBytes() const
{
    if (m_readFd.valid())
        return pieceLength(m_readSize, m_readOffset);
    if (m_nextItem >= m_items.size())
        return 0;
    const SourceItem &item = m_items[m_nextItem];
    if (item.isDirectory)
        return 0;
    return item.size <= ChunkSize ? std::max<uint64_t>(item.size, 1) : pieceLength(item.size, 0);
}

std::unique_ptr<CompressionJob> CompressionJobs::nextJob()
{
    const SourceItems &items = m_items;
    if (m_nextItem >= items.size())
        return nullptr;
    const SourceItem &item = items[m_nextItem];
    auto job = newJob(item.isDirectory ? 0 : m_readFd.valid() ? m_readSize - m_readOffset : item.size);
    job->item = m_nextItem;
    job->aesWanted = m_aes && !item.isDirectory;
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

} // namespace qvzip::engine
