// zipbench: drives the compression libraries (and, for "list", the archive
// component) from the command line, so their speed can be measured beside zip
// and unzip. Every command prints the files processed and the wall time.
#include "Commands.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + (argc > 1 ? 2 : 1), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "add")
        return qvzip::bench::runAdd(args);
    if (command == "extract")
        return qvzip::bench::runExtract(args);
    if (command == "test")
        return qvzip::bench::runTest(args);
    if (command == "list")
        return qvzip::bench::runList(args);
    if (command == "ceiling")
        return qvzip::bench::runCeiling(args);
    std::fprintf(stderr,
                 "usage: zipbench add [-0..-9] [-r] [-j] [-v] [-P PASSWORD] ARCHIVE PATH...\n"
                 "       zipbench extract [-o] [-v] [-P PASSWORD] ARCHIVE DEST\n"
                 "       zipbench test [-v] [-P PASSWORD] ARCHIVE\n"
                 "       zipbench list ARCHIVE\n"
                 "       zipbench ceiling [-1..-9] FILE\n");
    return 2;
}
