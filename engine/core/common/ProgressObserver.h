#pragma once

#include "qvzip/EngineErrors.h"

#include <cstdint>
#include <string_view>

namespace qvzip::engine {

// What an add, extract or test run tells its caller, always on the calling
// thread, in this order: totals, then per item fileStart and bytesDone steps of
// 32,768 bytes (the last step carries the remainder), then batchEnd. Every
// problem is a message with a non-zero code; code None is an informational line.
// A false answer cancels the batch; the run stops before its next 32 KiB step,
// sends a Cancelled message and then batchEnd.
class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;

    // Asked now and then before the totals while an extraction picks the
    // entries its specifications name, which can take a while for many names
    // or wildcards over a large archive: specifications looked at so far, of
    // how many. Never sent for a short selection.
    virtual bool selecting(uint64_t /*done*/, uint64_t /*total*/) { return true; }
    virtual bool fileTotal(uint64_t /*files*/) { return true; }
    virtual bool byteTotal(uint64_t /*bytes*/) { return true; }
    virtual bool fileStart(std::string_view /*name*/, uint64_t /*size*/) { return true; }
    virtual bool bytesDone(uint64_t /*bytes*/) { return true; }
    virtual bool message(EngineError /*code*/, std::string_view /*text*/) { return true; }
    virtual void batchEnd() {}

    // Extraction with OverwritePolicy::Ask: may the existing file (destination
    // relative path, "/" separators) be replaced? Never asked for folders.
    virtual bool confirmOverwrite(std::string_view /*relativePath*/) { return false; }
};

} // namespace qvzip::engine
