#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvzip::sfx {

// The self-extractor's own command line, for scripted use.
struct SfxArguments {
    bool list = false;                       // --list: show the entries, extract nothing
    std::optional<std::string> destination;  // --dest DIR: no question about the folder
    bool yes = false;                        // --yes: every question answered yes
    bool noRun = false;                      // --no-run: never start the stored command
    bool passwordFromStdin = false;          // --password-stdin: first line of standard input
    bool help = false;

    // Empty with an error text in *problem when an argument is not understood.
    static std::optional<SfxArguments> parse(const std::vector<std::string> &args, std::string *problem);
    static std::string usage(const std::string &programName);
};

} // namespace qvzip::sfx
