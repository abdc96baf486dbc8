#pragma once

#include "AddOptions.h"
#include "ByteBuffer.h"
#include "EntryInfo.h"
#include "OutputStream.h"
#include "ProgressObserver.h"
#include "ProgressStepper.h"
#include "SourceItem.h"
#include "qvzip/EngineErrors.h"

#include <memory>
#include <string>
#include <vector>

namespace qvzip::engine {

struct CompressedPiece;

// Writes new entries for files and folders from the pieces CompressionJobs
// hands out, in order, so the archive is the same whatever the number of
// threads: the local headers, the data (encrypted here with ZipCrypto; a file
// whose deflated pieces came out larger than it is read again and stored), the
// sizes once known, and the central directory records. Progress and messages
// go to the observer on the calling thread.
class NewEntryWriter {
public:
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
    bool consume(CompressedPiece &piece);
    bool startEntry(CompressedPiece &piece);
    void describeEntry(const CompressedPiece &piece, Current &c);
    bool writeEncryptionHeader(Current &c, uint8_t check);
    std::vector<uint8_t> localHeaderOf(Current &c);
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
    SourceItems *m_items = nullptr;

    // The entry being written
    std::unique_ptr<Current> m_current;

    std::vector<ByteBuffer> m_centralRecords;
    std::vector<uint8_t> m_record;  // one record, reused
    int64_t m_newestWritten = 0;
    std::vector<size_t> m_writtenItems;
    bool m_cancelled = false;
    std::string m_fatalText;
};

} // namespace qvzip::engine
