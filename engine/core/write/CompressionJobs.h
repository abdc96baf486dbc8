#pragma once

#include "AddOptions.h"
#include "AesEncryptor.h"
#include "ByteBuffer.h"
#include "SourceItem.h"
#include "UniqueFd.h"
#include "qvzip/EngineErrors.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qvzip::engine {

class WorkerPool;
struct CompressionJob;

// One piece of an item as CompressionJobs hands it out: a folder, a whole
// file, or a part of a larger file.
struct CompressedPiece {
    size_t item = 0;         // its index in the items
    bool first = false;      // the item's first piece
    bool last = false;       // the item's last piece: no more of it follows
    uint64_t fileSize = 0;   // the whole file's (0 for a folder)
    bool failed = false;     // then code and problem say why
    EngineError code = EngineError::None;
    std::string problem;     // the message, most often "path: reason"
    PieceBuffer input;       // the file's bytes
    PieceBuffer output;      // the deflated stream, when deflated
    bool deflated = false;
    uint32_t crc = 0;        // the CRC-32 of input alone
    // WinZip AES: the data (output when deflated, else input) is encrypted in
    // place; the first piece brings the file's header (salt and password
    // check), the last its authentication code.
    uint8_t aesHeader[AesEncryptor::HeaderSize] = {};
    uint8_t authCode[AesEncryptor::AuthCodeSize] = {};
};

// Cuts the items to add into pieces, compresses them on worker threads and
// hands them out finished, one at a time and in order: item after item, each
// file's pieces from its start.
// - A folder, and a file up to ChunkSize, is one piece; the file is opened and
//   read by its worker, so that many small files are read in parallel. A
//   larger file is read on the calling thread, a piece at a time
//   (pieceLength), as long as at most 64 pieces and about (threads + 2) chunks
//   are with the workers.
// - At a level above 0 the data is deflated, except that a file in one piece
//   stays stored when deflate does not make it smaller. A larger file's pieces
//   are all deflated, each but the last made continuable, so that they
//   concatenate into one stream (Deflater); whether that beats storing is the
//   writer's call.
// - With AES-256 the data comes encrypted: a one-piece file's by its worker,
//   keys and all; a larger file's with keys made when it is opened, its stored
//   pieces on the workers, its deflated pieces and the authentication code
//   over all of them on one sealing thread, in order. ZipCrypto is the
//   writer's.
// - A piece whose file could not be opened or read, or whose compression
//   failed, comes failed; when reading failed, it is its item's last.
// The pieces depend only on the files and the options, never on the number of
// threads or on timing. Everything but the jobs runs on the thread that calls next();
// an item's path, size and kind must stay as they are until its last piece
// has been handed out.
class CompressionJobs {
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

    // Takes the level, the threads and the encryption from options; both must
    // outlive the jobs. The workers start at once, the reading with next().
    CompressionJobs(const AddOptions &options, const SourceItems &items);
    // Stops the jobs still in flight and waits for them.
    ~CompressionJobs();
    CompressionJobs(const CompressionJobs &) = delete;
    CompressionJobs &operator=(const CompressionJobs &) = delete;

    // The next piece, finished; nullptr once every item has been handed out.
    // The piece is the caller's to change (to encrypt it in place, say) until
    // the next call.
    CompressedPiece *next();

private:
    std::unique_ptr<CompressionJob> nextJob();
    uint64_t nextJobBytes() const;
    std::unique_ptr<CompressionJob> newJob(uint64_t size);
    void recycle(std::unique_ptr<CompressionJob> job);
    void joinPieces(CompressionJob &job);
    void sealPiece(CompressionJob &job);

    const AddOptions &m_options;
    const SourceItems &m_items;
    const int m_level;
    const bool m_aes;
    std::unique_ptr<WorkerPool> m_pool;
    // WinZip AES: one thread that takes the pieces of large files in order
    // for their authentication code.
    std::unique_ptr<WorkerPool> m_sealer;
    std::atomic<bool> m_abort { false };

    // Reading side
    size_t m_nextItem = 0;
    UniqueFd m_readFd;
    uint64_t m_readOffset = 0;
    uint64_t m_readSize = 0;
    std::shared_ptr<AesEncryptor> m_readAes;  // the keys of the file being read
    CompressionJob *m_openPair = nullptr;  // the first of a pair whose second is not read yet

    // In flight, in order: with the workers, then (with AES) with the sealer.
    // Enough bytes to keep every worker busy while one finished piece waits to
    // be written and the next is read; more only costs memory.
    size_t m_maxBytesInFlight = 0;
    size_t m_bytesInFlight = 0;
    std::deque<std::unique_ptr<CompressionJob>> m_inFlight;
    std::deque<std::unique_ptr<CompressionJob>> m_sealing;
    std::unique_ptr<CompressionJob> m_handedOut;  // the caller's until next()
    // Finished jobs whose buffers serve the next large pieces.
    std::vector<std::unique_ptr<CompressionJob>> m_spareJobs;
};

} // namespace qvzip::engine
