#pragma once

#include "ProgressObserver.h"
#include "qvzip/LibApi.h"

#include <string>

namespace qvzip::engine {

// Forwards a run's progress and messages to the archive component's callback,
// one LibCallbackInfo per report. Any non-zero answer stops the batch.
class LibCallbackObserver final : public ProgressObserver {
public:
    LibCallbackObserver(LibCallback callback, void *caller) : m_callback(callback), m_caller(caller) {}

    bool selecting(uint64_t done, uint64_t) override { return send(QVZIP_ACTION_SELECTING, 0, done, {}); }
    bool fileTotal(uint64_t files) override { return send(QVZIP_ACTION_FILE_TOTAL, 0, files, {}); }
    bool byteTotal(uint64_t bytes) override { return send(QVZIP_ACTION_BYTE_TOTAL, 0, bytes, {}); }
    bool fileStart(std::string_view name, uint64_t size) override
    {
        return send(QVZIP_ACTION_FILE_START, 0, size, name);
    }
    bool bytesDone(uint64_t bytes) override { return send(QVZIP_ACTION_BYTES_DONE, 0, bytes, {}); }
    bool message(EngineError code, std::string_view text) override
    {
        // A cancel is what the caller asked for, not a problem: it goes out as an
        // informational line (code 0), so callers that count non-zero codes as
        // failures see a cancelled batch without errors.
        const int32_t wire = code == EngineError::Cancelled ? 0 : static_cast<int32_t>(code);
        return send(QVZIP_ACTION_MESSAGE, wire, 0, fitMessage(text));
    }
    void batchEnd() override { send(QVZIP_ACTION_BATCH_END, 0, 0, {}); }

private:
    static std::string fitMessage(std::string_view text);
    bool send(int32_t action, int32_t code, uint64_t number, std::string_view text);

    LibCallback m_callback = nullptr;
    void *m_caller = nullptr;
};

} // namespace qvzip::engine
