// The adding library's C entry points.

#include "ArchiveUpdater.h"
#include "LibCallbackObserver.h"
#include "qvzip/LibApi.h"

#include <cstring>
#include <string>

using namespace qvzip::engine;

namespace {

constexpr int32_t LibraryVersion = 179;

bool flag(int32_t value) { return value != 0; }

int32_t runAdd(const AddRequest &request)
{
    LibCallbackObserver observer(request.Head.Callback, request.Head.Caller);
    const AddRequestHead &head = request.Head;
    AddOptions options;
    if (!head.ArchiveName || head.SpecCount < 0 || (head.SpecCount > 0 && !request.Specs)) {
        observer.fileTotal(0);
        observer.byteTotal(0);
        observer.message(EngineError::BadRequest, "Invalid request: no archive name or file specifications");
        observer.batchEnd();
        return 0;
    }
    options.archivePath = head.ArchiveName;
    for (int32_t i = 0; i < head.SpecCount; ++i)
        if (request.Specs[i].Spec && *request.Specs[i].Spec)
            options.specs.emplace_back(request.Specs[i].Spec);
    options.level = head.Level;
    options.recurse = head.Recurse != 0;
    options.hiddenFiles = flag(head.HiddenFiles);
    options.folderEntries = !flag(head.NoDirEntries);
    options.storePaths = !flag(head.JunkDirNames);
    options.update = flag(head.Update);
    options.freshen = flag(head.Freshen) && !options.update;
    options.move = flag(head.Move);
    options.zipTime = flag(head.ZipTime);
    options.forceDos = flag(head.ForceDOS);
    options.encrypt = flag(head.Encrypt);
    if (request.Encryption != QVZIP_ENCRYPTION_ZIPCRYPTO && request.Encryption != QVZIP_ENCRYPTION_AES256) {
        observer.fileTotal(0);
        observer.byteTotal(0);
        observer.message(EngineError::BadRequest, "Invalid request: unknown encryption method");
        observer.batchEnd();
        return 0;
    }
    if (request.Encryption == QVZIP_ENCRYPTION_AES256)
        options.encryption = AddOptions::Encryption::Aes256;
    // Straight into its place: no temporary copy of the password is left behind.
    if (head.Password)
        options.password.assign(head.Password, ::strnlen(head.Password, 80));
    ArchiveUpdater updater(options, observer);
    return static_cast<int32_t>(updater.run());
}

} // namespace

extern "C" QVZIP_LIB_EXPORT int32_t GetZipDllVersion(void)
{
    return LibraryVersion;
}

extern "C" QVZIP_LIB_EXPORT int32_t ZipDllExec(void *request)
{
    if (!request)
        return 0;
    try {
        // This library reports a version that selects the newer layout.
        return runAdd(*static_cast<const AddRequest *>(request));
    } catch (...) {
        // The observer of runAdd is gone once the exception arrives here, so the report needs its
        // own, made from the same callback and caller.
        const auto &head = static_cast<const AddRequest *>(request)->Head;
        LibCallbackObserver observer(head.Callback, head.Caller);
        observer.message(EngineError::Internal, "Internal error in the compression library");
        observer.batchEnd();
        return 0;
    }
}
