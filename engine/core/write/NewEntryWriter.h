#pragma once

#include "AddOptions.h"
#include "ByteBuffer.h"
#include "EntryInfo.h"
#include "OutputStream.h"
#include "ProgressObserver.h"
#include "ProgressStepper.h"
#include "SourceItem.h"
#include "UniqueFd.h"
#include "qvzip/EngineErrors.h"

#include <memory>
#include <string>
#include <vector>

namespace qvzip::engine {

class AesEncryptor;
class WorkerPool;
struct CompressionJob;

// Writes new entries for files and folders: reads each file on the calling
// thread in pieces, deflates pieces on worker threads, and writes the results
// in order, so the archive is the same whatever the number of threads. Progress
// and messages go to the observer on the calling thread.
class NewEntryWriter {
public:
    // Files up to this size are compressed in one piece; larger ones in
    // pieces of at least this size (see pieceLength).
    static constexpr size_t ChunkSize = 4u << 20;

    // The length of a file's piece that starts at offset. A file larger than
    // a chunk is cut into an even number of pieces, at least two and at most
    // as many as whole chunks fit: whole chunks, and the last two pieces share
    // the rest. Even, so that two workers finish a file together instead of
    // one finishing it alone; never more pieces than cutting at every chunk
    // would make, so the archive is no larger for it.
    static size_t pieceLength(uint64_t fileSize, uint64_t offset);

    NewEntryWriter(const AddOptions &options, OutputStream &out, ProgressObserver &observer,
                   ProgressStepper &stepper);
    ~NewEntryWriter();
    NewEntryWriter(const NewEntryWriter &) = delete;
    NewEntryWriter &operator=(const NewEntryWriter &) = delete;

    // False when the batch stops: cancelled (cancelled() true) or the archive
    // cannot be written (fatalText()). Items that fail alone get a message and
    // are left out. writtenItems() gives the indexes in items of the entries
    // that made it, in ascending order, and centralRecords() their central
    // directory headers, in the same order. A written item's path is dropped
    // unless the options move the files.
    bool writeAll(SourceItems &items);

    // The central directory headers of the written entries, a block of whole
    // records at a time: about a hundred bytes an entry, where the entries'
    // descriptions would take three times as much.
    const std::vector<ByteBuffer> &centralRecords() const { return m_centralRecords; }
    size_t writtenCount() const { return m_writtenItems.size(); }
    // The newest modification time among the written entries (0 when none).
    int64_t newestWritten() const { return m_newestWritten; }
    const std::vector<size_t> &writtenItems() const { return m_writtenItems; }
    bool cancelled() const { return m_cancelled; }
    const std::string &fatalText() const { return m_fatalText; }

private:
    struct Current;
    std::unique_ptr<CompressionJob> nextJob();
    uint64_t nextJobBytes() const;
    std::unique_ptr<CompressionJob> newJob(uint64_t size);
    void recycle(std::unique_ptr<CompressionJob> job);
    void joinPieces(CompressionJob &job);
    bool consume(CompressionJob &job);
    bool startEntry(CompressionJob &job);
    void describeEntry(const CompressionJob &job, Current &c);
    bool writeEncryptionHeader(Current &c, uint8_t check);
    std::vector<uint8_t> localHeaderOf(Current &c);
    void sealPiece(CompressionJob &job);
    bool finishEntry();
    void appendCentralRecord(const EntryInfo &e);
    bool patchLocalHeader(const Current &c);
    bool rewriteStored();
    bool writeData(uint8_t *data, size_t length);
    bool fatal(const std::string &text);
    // The batch stops because the archive could not be written.
    bool writeFailed();
    bool itemProblem(EngineError code, const std::string &text);

    const AddOptions &m_options;
    OutputStream &m_out;
    ProgressObserver &m_observer;
    ProgressStepper &m_stepper;
    std::unique_ptr<WorkerPool> m_pool;
    // WinZip AES: one thread that takes the pieces of large files in order
    // for their authentication code.
    std::unique_ptr<WorkerPool> m_sealer;
    // Finished jobs whose buffers serve the next large pieces.
    std::vector<std::unique_ptr<CompressionJob>> m_spareJobs;
    SourceItems *m_items = nullptr;

    // Reading side
    size_t m_nextItem = 0;
    UniqueFd m_readFd;
    uint64_t m_readOffset = 0;
    uint64_t m_readSize = 0;
    std::shared_ptr<AesEncryptor> m_readAes;  // the keys of the file being read
    CompressionJob *m_openPair = nullptr;  // the first of a pair whose second is not read yet

    // Writing side: the entry being written
    std::unique_ptr<Current> m_current;

    std::vector<ByteBuffer> m_centralRecords;
    std::vector<uint8_t> m_record;  // one record, reused
    int64_t m_newestWritten = 0;
    std::vector<size_t> m_writtenItems;
    bool m_cancelled = false;
    std::string m_fatalText;
};

} // namespace qvzip::engine
