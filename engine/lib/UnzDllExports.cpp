// The extraction library's C entry points.

#include "ArchiveExtractor.h"
#include "LibCallbackObserver.h"
#include "qvzip/LibApi.h"

#include <new>
#include <string>

using namespace qvzip::engine;

namespace {

constexpr int32_t LibraryVersion = 179;

bool flag(int32_t value) { return value != 0; }

// Returns the number of entries processed, or 0 when the request is refused or the archive cannot
// be opened. Both early exits still send the two totals, one message and the batch end, in that
// order.
int32_t runExtract(const ExtractRequest &request)
{
    LibCallbackObserver observer(request.Head.Callback, request.Head.Caller);
    const ExtractRequestHead &head = request.Head;
    // Zero specifications are accepted, even with a null Specs pointer; a positive count needs the
    // array.
    if (!head.ArchiveName || (head.SpecCount > 0 && !request.Specs) || head.SpecCount < 0) {
        observer.fileTotal(0);
        observer.byteTotal(0);
        observer.message(EngineError::BadRequest, "Invalid request: no archive name or file specifications");
        observer.batchEnd();
        return 0;
    }
    ExtractOptions options;
    options.testOnly = flag(head.Test);
    options.update = flag(head.Update);
    // Update wins when both flags are set: Update 1 and Freshen 1 give update true and freshen
    // false.
    options.freshen = flag(head.Freshen) && !options.update;
    options.recreateFolders = flag(head.DirNames);
    options.overwrite = flag(head.OverWrite) ? OverwritePolicy::Always : OverwritePolicy::Never;
    // Only the first 80 bytes of the password are used. A null pointer leaves the option at its
    // default.
    if (head.Password)
        options.password = std::string(head.Password).substr(0, 80);
    // Null and empty entries are passed over, so options.specs may hold fewer than SpecCount
    // names.
    for (int32_t i = 0; i < head.SpecCount; ++i)
        if (request.Specs[i].Spec && *request.Specs[i].Spec)
            options.specs.emplace_back(request.Specs[i].Spec);

    ArchiveExtractor archive;
    const EngineError code = archive.open(head.ArchiveName);
    if (code != EngineError::None) {
        // Totals first even for a batch that cannot start, so progress stays ordered.
        observer.fileTotal(0);
        observer.byteTotal(0);
        observer.message(code, std::string(head.ArchiveName) + ": " + archive.errorText());
        observer.batchEnd();
        return 0;
    }
    const ExtractResult result = archive.extract(options, observer);
    return static_cast<int32_t>(result.processed);
}

} // namespace

extern "C" QVZIP_LIB_EXPORT int32_t GetUnzDllVersion(void)
{
    return LibraryVersion;
}

extern "C" QVZIP_LIB_EXPORT int32_t UnzDllExec(void *request)
{
    if (!request)
        return 0;
    // No C++ exception may leave a function that C callers use.
    try {
        // This library reports a version that selects the newer layout.
        return runExtract(*static_cast<const ExtractRequest *>(request));
    } catch (...) {
        // Unwinding has destroyed the observer in runExtract, so a new one is built from the same
        // request head.
        const auto &head = static_cast<const ExtractRequest *>(request)->Head;
        LibCallbackObserver observer(head.Callback, head.Caller);
        observer.message(EngineError::Internal, "Internal error in the extraction library");
        observer.batchEnd();
        return 0;
    }
}
