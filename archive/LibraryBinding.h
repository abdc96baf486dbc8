#pragma once

#include "qvzip/LibApi.h"

namespace qvzip {

class TZipMaster;

// The binding between TZipMaster and the two compression libraries: loading, the
// request records of both layouts, and the callback that turns library reports into
// the component's events.
struct LibraryBinding {
    // Components a callback may name; a record naming anything else is refused.
    static void track(TZipMaster *component);
    static void untrack(TZipMaster *component);

    // Run one library for Add or Extract; the caller has done the checks and set
    // the busy mark. Gone: a handler destroyed the component meanwhile.
    enum class Outcome { NotLoaded, Ran, Gone };
    static Outcome runAdd(TZipMaster &zm);
    static Outcome runExtract(TZipMaster &zm);

    static int32_t callback(const LibCallbackInfo *info) noexcept;

private:
    enum class Operation { Add, Extract };
    static Outcome run(TZipMaster &zm, Operation operation);
};

}  // namespace qvzip
