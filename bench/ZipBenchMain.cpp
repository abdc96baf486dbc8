// zipbench: drives the compression libraries (and, for "list", the archive
// component) from the command line, so their speed can be measured beside zip
// and unzip. Every command prints the files processed and the wall time.
//
// zipbench itself has no Qt, so the memory it reports is the libraries'.
// "list" runs zipbench-list, beside it, which has the archive component.
#include "Commands.h"
#include "LibraryRunner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int runListProgram(char **argv)
{
    const std::string program = qvzip::bench::programFolder() + "zipbench-list";
    argv[1] = const_cast<char *>(program.c_str());
    ::execv(program.c_str(), argv + 1);
    std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    return 2;
}

} // namespace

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
        return runListProgram(argv);
    if (command == "ceiling")
        return qvzip::bench::runCeiling(args);
    std::fprintf(stderr,
                 "usage: zipbench add [-0..-9] [-r] [-j] [-v] [-P PASSWORD [--aes]] ARCHIVE PATH...\n"
                 "       zipbench extract [-o] [-v] [-P PASSWORD] ARCHIVE DEST\n"
                 "       zipbench test [-v] [-P PASSWORD] ARCHIVE\n"
                 "       zipbench list ARCHIVE\n"
                 "       zipbench ceiling [-1..-9] FILE\n");
    return 2;
}
