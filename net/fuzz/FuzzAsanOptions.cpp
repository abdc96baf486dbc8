// AddressSanitizer's defaults for the fuzz targets; ASAN_OPTIONS still overrides them.
//
// Whatever an input allocates is freed before the next input starts, so a use after
// free can only reach back into the same input. The default quarantine holds back
// 256 MB of freed chunks (counted without their redzones), which here is the garbage
// of a few hundred thousand inputs: it catches nothing more, yet the process grows by
// two or three times that before reusing any of it, and the allocator keeps what it
// took in every size class, so the size keeps creeping up as the inputs lengthen and
// their chunks change size. 16 MB still outlasts the longest input many times over.

extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}
