// AddressSanitizer's defaults for the fuzz targets; ASAN_OPTIONS still overrides them.
//
// Whatever an input allocates is freed before the next input starts, so a use after
// free can only reach back into the same input. The default quarantine holds back
// 256 MB of freed chunks (counted without their redzones and rounding), the garbage
// of thousands of inputs: it catches nothing more here, yet the process grows well
// beyond that size before any of it is reused, and since the allocator keeps what it
// took for every chunk size, it goes on growing as the inputs lengthen and their
// chunks change size. 16 MB still outlasts the longest input many times over.

extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}
