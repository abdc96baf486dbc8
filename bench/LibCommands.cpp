// add, extract and test: the compression libraries driven through their exec
// entry points, exactly as the archive component drives them, minus the window.
#include "Commands.h"
#include "LibraryRunner.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace qvzip::bench {
namespace {

// Most request flags are set from this one 32-bit value; Recurse needs it narrowed to 16 bits.
constexpr int32_t True32 = QVZIP_TRUE;

struct CommonOptions {
    std::string password;
    bool verbose = false;
};

// The 81-byte password buffer the libraries expect: at most 80 characters.
struct PasswordBuffer {
    // Zero-filled, so byte 81 stays the terminator whatever the constructor copies.
    char bytes[81] = {};
    explicit PasswordBuffer(const std::string &password)
    {
        // strncpy writes no terminator when the source fills the limit: a 100-character password
        // is cut to its first 80, and the zero left in the last byte ends it.
        std::strncpy(bytes, password.c_str(), 80);
    }
};

// Runs from construction, on the steady clock so that a change of the system time cannot distort a
// measurement. Where it is declared decides what is measured.
class Stopwatch {
public:
    double seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

int usage(const char *text)
{
    std::fprintf(stderr, "usage: %s\n", text);
    return 2;
}

// The exit status depends only on whether the runner saw a problem message; the processed count is
// printed but not judged.
int finish(const char *what, int32_t processed, const LibraryRunner &runner, double seconds)
{
    std::printf("%s: %d files, %.3f s\n", what, processed, seconds);
    return runner.problemSeen() ? 1 : 0;
}

// Runs init before fill, because fill sets only some fields and the others keep what init gave
// them. The request stores bare pointers, so whatever fill points it at must live until exec
// returns.
template <typename Request, typename Fill>
int32_t execRequest(LibraryRunner &runner, void (*init)(Request *), Fill fill)
{
    auto request = std::make_unique<Request>();
    init(request.get());
    fill(*request);
    return runner.exec(request.get());
}

} // namespace

int runAdd(const std::vector<std::string> &args)
{
    static const char *const Usage = "zipbench add [-0..-9] [-r] [-j] [-v] [-P PASSWORD [--aes]] ARCHIVE PATH...";
    int level = 6;
    bool aes = false;
    bool recurse = false;
    bool bareNames = false;
    CommonOptions common;
    std::size_t at = 0;
    // Options end at the first argument without a dash. A lone "-" is too short to be an option,
    // so it counts as the archive name.
    for (; at < args.size() && args[at].size() > 1 && args[at][0] == '-'; ++at) {
        const std::string &option = args[at];
        if (option.size() == 2 && option[1] >= '0' && option[1] <= '9')
            level = option[1] - '0';
        else if (option == "-r")
            recurse = true;
        else if (option == "-j")
            bareNames = true;
        else if (option == "-v")
            common.verbose = true;
        else if (option == "-P" && at + 1 < args.size())
            common.password = args[++at];
        else if (option == "--aes")
            aes = true;
        else
            return usage(Usage);
    }
    // At least an archive and one path must remain. The loop never moves past the end, so the
    // unsigned subtraction cannot wrap.
    if (args.size() - at < 2 || (aes && common.password.empty()))
        return usage(Usage);
    const std::string archive = absolutePath(args[at++]);

    // A folder stands for all of its files (and, with -r, its subfolders').
    std::vector<std::string> specs;
    for (; at < args.size(); ++at) {
        const std::string path = absolutePath(args[at]);
        std::error_code error;
        specs.push_back(std::filesystem::is_directory(path, error) ? path + "/*" : path);
    }

    LibraryRunner runner(LibraryRunner::Kind::Zip, common.verbose);
    if (std::string problem = runner.load(); !problem.empty()) {
        std::fprintf(stderr, "zipbench: %s\n", problem.c_str());
        return 2;
    }
    const int32_t version = runner.version();
    PasswordBuffer password(common.password);
    // Fills the part both request layouts share. It stores pointers into password and archive,
    // which therefore have to outlive the exec call.
    auto fillHead = [&](AddRequestHead &head) {
        head.Caller = runner.caller();
        head.Callback = LibraryRunner::callback();
        head.Password = password.bytes;
        head.Encrypt = common.password.empty() ? 0 : True32;
        head.HiddenFiles = True32;  // as zip does, so both archive the same files
        head.NoDirEntries = True32;
        head.Verbose = common.verbose ? True32 : 0;
        head.Level = level;
        head.JunkDirNames = bareNames ? True32 : 0;
        head.Recurse = recurse ? int16_t(True32) : int16_t(0);
        head.SpecCount = static_cast<int32_t>(specs.size());
        head.ArchiveName = archive.c_str();
    };

    // Started after loading, so the time covers building the request and running it, not opening
    // the library.
    Stopwatch clock;
    int32_t processed = 0;
    if (version >= QVZIP_ADD_NEW_LAYOUT_VERSION) {
        // The slots point into the strings of specs, which must not change from here until exec
        // returns.
        std::vector<AddFileSpecSlot> slots(specs.size());
        for (std::size_t i = 0; i < specs.size(); ++i) {
            std::memset(&slots[i], 0, sizeof slots[i]);
            slots[i].Spec = specs[i].c_str();
        }
        processed = execRequest<AddRequest>(runner, qvzip_init_add_request, [&](AddRequest &request) {
            fillHead(request.Head);
            request.Encryption = aes ? QVZIP_ENCRYPTION_AES256 : QVZIP_ENCRYPTION_ZIPCRYPTO;
            request.Specs = slots.data();
        });
    } else {
        // Only the newer request carries the choice of encryption, so AES is refused here instead
        // of running without it.
        if (aes) {
            std::fprintf(stderr, "zipbench: this library cannot write AES-256\n");
            return 2;
        }
        // The old request holds its paths in a fixed array; without this check the loop below
        // would write past its end.
        if (specs.size() > QVZIP_OLD_LAYOUT_SPEC_SLOTS) {
            std::fprintf(stderr, "zipbench: this library takes at most %d paths\n", QVZIP_OLD_LAYOUT_SPEC_SLOTS);
            return 2;
        }
        processed = execRequest<AddRequestOld>(runner, qvzip_init_add_request_old, [&](AddRequestOld &request) {
            fillHead(request.Head);
            for (std::size_t i = 0; i < specs.size(); ++i)
                request.Specs[i] = specs[i].c_str();
        });
    }
    return finish("add", processed, runner, clock.seconds());
}

namespace {

// Serves both commands: testOnly selects the usage text, the argument count, the Test flag and
// whether a destination is entered.
int runUnzip(const std::vector<std::string> &args, bool testOnly)
{
    const char *const Usage = testOnly ? "zipbench test [-v] [-P PASSWORD] ARCHIVE"
                                       : "zipbench extract [-o] [-v] [-P PASSWORD] ARCHIVE DEST";
    bool overwrite = false;
    CommonOptions common;
    std::size_t at = 0;
    for (; at < args.size() && args[at].size() > 1 && args[at][0] == '-'; ++at) {
        const std::string &option = args[at];
        if (option == "-o" && !testOnly)
            overwrite = true;
        else if (option == "-v")
            common.verbose = true;
        else if (option == "-P" && at + 1 < args.size())
            common.password = args[++at];
        else
            return usage(Usage);
    }
    if (args.size() - at != (testOnly ? 1u : 2u))
        return usage(Usage);
    // Made absolute before the chdir below; a relative a.zip would otherwise be looked for inside
    // the destination.
    const std::string archive = absolutePath(args[at]);

    // The libraries extract into the current folder.
    if (!testOnly) {
        const std::string destination = args[at + 1];
        std::error_code error;
        // A folder that already exists is no error here. The chdir that follows changes the
        // current folder for the whole process.
        std::filesystem::create_directories(destination, error);
        if (error || ::chdir(destination.c_str()) != 0) {
            std::fprintf(stderr, "zipbench: cannot use %s as destination\n", destination.c_str());
            return 2;
        }
    }

    LibraryRunner runner(LibraryRunner::Kind::Unzip, common.verbose);
    if (std::string problem = runner.load(); !problem.empty()) {
        std::fprintf(stderr, "zipbench: %s\n", problem.c_str());
        return 2;
    }
    const int32_t version = runner.version();
    PasswordBuffer password(common.password);
    // No specification means every entry.
    auto fillHead = [&](ExtractRequestHead &head) {
        head.Caller = runner.caller();
        head.Callback = LibraryRunner::callback();
        head.Password = password.bytes;
        head.Test = testOnly ? True32 : 0;
        head.Verbose = common.verbose ? True32 : 0;
        head.DirNames = True32;
        head.OverWrite = overwrite ? True32 : 0;
        head.SpecCount = 0;
        head.ArchiveName = archive.c_str();
    };

    Stopwatch clock;
    int32_t processed = 0;
    // Extraction has its own version threshold, separate from the one for adding; both layouts get
    // the same head.
    if (version >= QVZIP_EXTRACT_NEW_LAYOUT_VERSION) {
        processed = execRequest<ExtractRequest>(runner, qvzip_init_extract_request,
                                                 [&](ExtractRequest &request) { fillHead(request.Head); });
    } else {
        processed = execRequest<ExtractRequestOld>(runner, qvzip_init_extract_request_old,
                                                    [&](ExtractRequestOld &request) { fillHead(request.Head); });
    }
    return finish(testOnly ? "test" : "extract", processed, runner, clock.seconds());
}

} // namespace

int runExtract(const std::vector<std::string> &args)
{
    return runUnzip(args, false);
}

int runTest(const std::vector<std::string> &args)
{
    return runUnzip(args, true);
}

} // namespace qvzip::bench
