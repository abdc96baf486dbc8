/*
 * Reads the arguments from left to right in one pass and supplies the matching help text. Parsing
 * stops at the first argument it cannot use, so a caller gets either a complete result or an error
 * text, not a half-filled result.
 */
#include "SfxArguments.h"

namespace qvzip::sfx {

std::optional<SfxArguments> SfxArguments::parse(const std::vector<std::string> &args, std::string *problem)
{
    SfxArguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--list" || arg == "-l") {
            parsed.list = true;
        } else if (arg == "--yes" || arg == "-y") {
            parsed.yes = true;
        } else if (arg == "--no-run") {
            parsed.noRun = true;
        } else if (arg == "--password-stdin") {
            parsed.passwordFromStdin = true;
        } else if (arg == "--help" || arg == "-h") {
            parsed.help = true;
        } else if (arg == "--dest" || arg == "-d") {
            // The folder is the next argument, so it has to exist and hold something. The ++i
            // below steps over it, or the loop would go on to read the folder name as an option.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                *problem = arg + " needs a folder";
                return std::nullopt;
            }
            parsed.destination = args[++i];
        } else if (arg.rfind("--dest=", 0) == 0 && arg.size() > 7) {
            // The prefix is 7 characters long, so "--dest=out" gives "out". A bare "--dest=" fails
            // the size test above and ends as an unknown argument.
            parsed.destination = arg.substr(7);
        } else {
            *problem = "unknown argument: " + arg;
            return std::nullopt;
        }
    }
    return parsed;
}

std::string SfxArguments::usage(const std::string &programName)
{
    return "usage: " + programName + " [--list] [--dest DIR] [--yes] [--no-run] [--password-stdin]\n"
           "  --list            show the archive's entries and stop\n"
           "  --dest DIR        extract into DIR without asking\n"
           "  --yes             answer yes to every question (overwrite, run the command)\n"
           "  --no-run          do not start the command stored with the archive\n"
           "  --password-stdin  read the password from the first line of standard input\n"
           "Exit status: 0 done, 1 some entries or the command failed, 2 nothing was extracted.\n";
}

} // namespace qvzip::sfx
