/*
 * Gives the engine tests their scratch folders, file helpers and reproducible data, and calls the
 * two shared libraries the way a client would. A test fills a parameter record, and the driver
 * turns it into a request, runs the library function and returns a LibRun. During that call the
 * callback appends each event to the same LibRun, which can afterwards be searched or checked
 * against the callback protocol. Extraction changes the current directory of the whole process
 * while it runs, so calls must not overlap with other work that depends on it.
 */
#include "EngineTestSupport.h"

#include "qvzip/LibApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qvzip::enginetest {

// Throws if the folder cannot be made, so a constructed object has a folder of its own. TMPDIR,
// when set, takes the place of /tmp.
TempDir::TempDir()
{
    std::string pattern = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) + "/qvzip-engine-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer with a
    // terminating zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = buffer.data();
}

// The exit status is ignored, so a folder that could not be removed goes unreported.
TempDir::~TempDir()
{
    // Undo read-only folders a test may have extracted, then remove everything.
    run("chmod -R u+rwx " + quote(m_path) + " 2>/dev/null; rm -rf " + quote(m_path));
}

void writeFile(const std::string &path, const std::string &content, int64_t mtime)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    f.close();
    // Checked after close(), because buffered data may fail to reach the disk only then.
    if (!f)
        throw std::runtime_error("cannot write " + path);
    // Zero leaves the time of writing in place, so the epoch itself cannot be requested. Other
    // values set both access and modification time, in whole seconds.
    if (mtime) {
        const struct timespec times[2] = { { mtime, 0 }, { mtime, 0 } };
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
}

// A file that cannot be opened gives an empty string, just like an empty file; use exists() to
// tell them apart.
std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isSymlink(const std::string &path)
{
    struct stat st {};
    // stat() would follow the link and report its target, so lstat() is needed here.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {

void listInto(const std::string &root, const std::string &relative, std::vector<std::string> &out)
{
    DIR *dir = ::opendir((root + "/" + relative).c_str());
    // A folder that cannot be opened adds no entries and raises no error; its own name is already
    // in the list.
    if (!dir)
        return;
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st {};
        ::lstat((root + "/" + rel).c_str(), &st);
        // The type comes from lstat(), so a link to a folder is listed as a plain entry and not
        // entered. Links that point back up the tree therefore cannot cause endless recursion.
        if (S_ISDIR(st.st_mode)) {
            out.push_back(rel + "/");
            listInto(root, rel, out);
        } else {
            out.push_back(rel);
        }
    }
    ::closedir(dir);
}

} // namespace

std::vector<std::string> listTree(const std::string &root)
{
    std::vector<std::string> out;
    listInto(root, "", out);
    // readdir() gives no fixed order, so sorting is what lets tests compare whole lists. The order
    // is by character code: "a-b" comes before "a/".
    std::sort(out.begin(), out.end());
    return out;
}

void makeDirs(const std::string &path)
{
    run("mkdir -p " + quote(path));
}

std::string quote(const std::string &s)
{
    std::string out = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Gives -1 if the pipe cannot be opened or the command ends by a signal. In the first case out is
// left untouched.
int run(const std::string &command, std::string *out)
{
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer {};
    std::string text;
    size_t n;
    // Reading to the end before pclose() keeps a command with much output from blocking on a full
    // pipe.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        text.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string sampleData(size_t size, uint32_t seed)
{
    static const char *words[] = { "alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta, ", "theta. " };
    std::string s;
    // The last round starts below size and adds at most 8 letters and 5 digits, so 16 spare bytes
    // avoid a reallocation.
    s.reserve(size + 16);
    uint32_t x = seed * 2654435761u + 1;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so bits 16 to 18 choose the
        // word.
        s += words[(x >> 16) & 7];
        if (((x >> 8) & 31) == 0)
            s += std::to_string(x % 100000);
    }
    // Cuts the overshoot, possibly in the middle of a word, so the length is exact.
    s.resize(size);
    return s;
}

std::string randomData(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    // The added 7 keeps seed 0 from starting at zero, a state xorshift never leaves and which
    // would give nothing but zero bytes.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 7;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

// Messages with code 0 are information and do not count.
int LibRun::problems() const
{
    return static_cast<int>(std::count_if(events.begin(), events.end(), [](const CallbackEvent &e) {
        return e.action == QVZIP_ACTION_MESSAGE && e.code != 0;
    }));
}

std::vector<std::string> LibRun::problemTexts() const
{
    std::vector<std::string> out;
    for (const CallbackEvent &e : events)
        if (e.action == QVZIP_ACTION_MESSAGE && e.code != 0)
            out.push_back(std::to_string(e.code) + " " + e.text);
    return out;
}

// Unlike problems(), this can also look for code 0, which matches purely informative messages.
bool LibRun::hasCode(int code) const
{
    return std::any_of(events.begin(), events.end(), [&](const CallbackEvent &e) {
        return e.action == QVZIP_ACTION_MESSAGE && e.code == code;
    });
}

std::vector<std::string> LibRun::startedNames() const
{
    std::vector<std::string> out;
    for (const CallbackEvent &e : events)
        if (e.action == QVZIP_ACTION_FILE_START)
            out.push_back(e.text);
    return out;
}

// Returns the first violation found, as text for the test's failure output. Without complete, as
// for a cancelled run, order and step sizes are still checked but the sums are not.
std::string LibRun::protocolProblem(bool complete) const
{
    // Selection reports may come before the totals, and only there.
    size_t first = 0;
    while (first < events.size() && events[first].action == QVZIP_ACTION_SELECTING)
        ++first;
    // The least possible run has two totals and the batch end. With two selection reports in
    // front, five events are needed.
    if (events.size() < first + 3)
        return "fewer than three callbacks after the selection";
    const int a0 = events[first].action, a1 = events[first + 1].action;
    if (!((a0 == QVZIP_ACTION_FILE_TOTAL && a1 == QVZIP_ACTION_BYTE_TOTAL)
          || (a0 == QVZIP_ACTION_BYTE_TOTAL && a1 == QVZIP_ACTION_FILE_TOTAL)))
        return "totals do not come first";
    if (events.back().action != QVZIP_ACTION_BATCH_END)
        return "the last callback is not the batch end";
    const int64_t fileTotal = events[a0 == QVZIP_ACTION_FILE_TOTAL ? first : first + 1].wideNumber;
    const int64_t byteTotal = events[a0 == QVZIP_ACTION_BYTE_TOTAL ? first : first + 1].wideNumber;
    // A fileSize of -1 means that no file has started yet.
    int64_t files = 0, startedBytes = 0, fileSize = -1, fileDone = 0;
    bool lastStepShort = false;
    auto closeFile = [&]() -> std::string {
        if (fileSize >= 0 && complete && fileDone != fileSize)
            return "steps add up to " + std::to_string(fileDone) + " of " + std::to_string(fileSize);
        return {};
    };
    // Starts after the two totals and stops before the final batch end, so a second batch end in
    // between is reported as unexpected.
    for (size_t i = first + 2; i + 1 < events.size(); ++i) {
        const CallbackEvent &e = events[i];
        switch (e.action) {
        case QVZIP_ACTION_FILE_START: {
            // A new start is also the end of the file before it, so that file's sum is checked
            // before the counters are reset.
            std::string p = closeFile();
            if (!p.empty())
                return p;
            ++files;
            fileSize = e.wideNumber;
            startedBytes += e.wideNumber;
            fileDone = 0;
            lastStepShort = false;
            break;
        }
        case QVZIP_ACTION_BYTES_DONE:
            if (fileSize < 0)
                return "bytes before any file";
            if (lastStepShort)
                return "a step after the remainder";
            // A file of 70000 bytes comes as 32768, 32768 and 4464. One of 65536 has two full
            // steps and no empty third, and an empty file has none.
            if (e.wideNumber <= 0 || e.wideNumber > 32768)
                return "a step of " + std::to_string(e.wideNumber);
            lastStepShort = e.wideNumber < 32768;
            fileDone += e.wideNumber;
            if (fileDone > fileSize)
                return "more bytes than the file has";
            if (e.number != e.wideNumber)
                return "Number and WideNumber differ";
            break;
        case QVZIP_ACTION_MESSAGE:
            break;
        default:
            return "unexpected action " + std::to_string(e.action) + " at " + std::to_string(i);
        }
    }
    // No further start follows the last file, so its sum is checked here.
    std::string p = closeFile();
    if (!p.empty())
        return p;
    if (complete && (files != fileTotal || startedBytes != byteTotal))
        return "totals " + std::to_string(fileTotal) + "/" + std::to_string(byteTotal) + " but saw "
            + std::to_string(files) + "/" + std::to_string(startedBytes);
    return {};
}

namespace {

// Lives on the stack of add() or extract() and reaches the callback through the request's Caller
// field, so it is valid only until the library call returns.
struct CallContext {
    LibRun *run = nullptr;
    std::function<int32_t(const CallbackEvent &, size_t)> answer;
    std::thread::id thread;
    bool wrongThread = false;
};

int32_t callback(const LibCallbackInfo *info)
{
    auto *context = static_cast<CallContext *>(info->Caller);
    // Only noted here; the driver reports it as a test failure once the call is over.
    if (std::this_thread::get_id() != context->thread)
        context->wrongThread = true;
    CallbackEvent e;
    e.action = info->Action;
    e.code = info->ErrorCode;
    e.number = info->Number;
    e.wideNumber = info->WideNumber;
    // The length is bounded by the field's size, so text that fills it without a terminating zero
    // is not read past its end.
    e.text.assign(info->Text, strnlen(info->Text, sizeof info->Text));
    context->run->events.push_back(e);
    // The event is stored first, so the index passed on is its own position in events. Without an
    // answer function 0 is returned.
    return context->answer ? context->answer(e, context->run->events.size() - 1) : 0;
}

int32_t boolean(bool b) { return b ? QVZIP_TRUE : QVZIP_FALSE; }

// One zeroed slot per specification; the strings stay owned by `specs`.
template <typename Slot>
std::vector<Slot> specSlots(const std::vector<std::string> &specs)
{
    std::vector<Slot> slots(specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
        // Every field other than Spec stays zero.
        std::memset(&slots[i], 0, sizeof slots[i]);
        slots[i].Spec = specs[i].c_str();
    }
    return slots;
}

} // namespace

LibDriver &LibDriver::instance()
{
    // Loaded on first use and then shared by all tests. If the constructor throws, the next call
    // tries again.
    static LibDriver driver;
    return driver;
}

LibDriver::LibDriver()
{
    // RTLD_NOW makes unresolved functions show up here and not in the middle of a test. RTLD_LOCAL
    // keeps one library's symbols from being used to resolve the other's.
    m_zip = ::dlopen(QVZIP_BIN_DIR "/libzipdll.so", RTLD_NOW | RTLD_LOCAL);
    m_unz = ::dlopen(QVZIP_BIN_DIR "/libunzdll.so", RTLD_NOW | RTLD_LOCAL);
    if (!m_zip || !m_unz)
        throw std::runtime_error(std::string("cannot load the libraries: ") + ::dlerror());
}

int32_t LibDriver::zipVersion() const
{
    return reinterpret_cast<GetZipDllVersionFn>(::dlsym(m_zip, "GetZipDllVersion"))();
}

int32_t LibDriver::unzVersion() const
{
    return reinterpret_cast<GetUnzDllVersionFn>(::dlsym(m_unz, "GetUnzDllVersion"))();
}

// The request holds pointers into p, slots and context, all of which stay alive until the library
// function returns.
LibRun LibDriver::add(const AddParams &p, std::function<int32_t(const CallbackEvent &, size_t)> answer)
{
    LibRun result;
    CallContext context { &result, std::move(answer), std::this_thread::get_id(), false };
    std::vector<AddFileSpecSlot> slots = specSlots<AddFileSpecSlot>(p.specs);
    AddRequest request;
    // Must come before the assignments below, which overwrite what it sets.
    qvzip_init_add_request(&request);
    AddRequestHead &h = request.Head;
    h.Caller = &context;
    h.Callback = callback;
    h.Password = p.password.c_str();
    h.Encrypt = boolean(p.encrypt);
    h.HiddenFiles = boolean(p.hidden);
    // The request states this one, and JunkDirNames below, the other way round: dirEntries true
    // gives NoDirEntries false.
    h.NoDirEntries = boolean(!p.dirEntries);
    h.Level = p.level;
    h.JunkDirNames = boolean(!p.dirNames);
    h.Recurse = static_cast<int16_t>(boolean(p.recurse));
    h.ForceDOS = boolean(p.forceDos);
    h.Move = boolean(p.move);
    h.Update = boolean(p.update);
    // Update wins when a test sets both, so the two flags are never passed on together.
    h.Freshen = boolean(p.freshen && !p.update);
    h.ZipTime = boolean(p.zipTime);
    h.SpecCount = static_cast<int32_t>(p.specs.size());
    h.ArchiveName = p.archive.c_str();
    request.Specs = slots.data();
    request.Encryption = p.encryption;
    auto exec = reinterpret_cast<ZipDllExecFn>(::dlsym(m_zip, "ZipDllExec"));
    result.returned = exec(&request);
    // A non-fatal check, so the test still gets its LibRun.
    EXPECT_FALSE(context.wrongThread) << "callback on another thread";
    return result;
}

LibRun LibDriver::extract(const ExtractParams &p, std::function<int32_t(const CallbackEvent &, size_t)> answer)
{
    LibRun result;
    CallContext context { &result, std::move(answer), std::this_thread::get_id(), false };
    std::vector<ExtractFileSpecSlot> slots = specSlots<ExtractFileSpecSlot>(p.specs);
    ExtractRequest request;
    qvzip_init_extract_request(&request);
    ExtractRequestHead &h = request.Head;
    h.Caller = &context;
    h.Callback = callback;
    h.Password = p.password.c_str();
    h.Test = boolean(p.test);
    h.Update = boolean(p.update);
    h.Freshen = boolean(p.freshen && !p.update);
    h.DirNames = boolean(p.dirNames);
    h.OverWrite = boolean(p.overwrite);
    h.SpecCount = static_cast<int32_t>(p.specs.size());
    h.ArchiveName = p.archive.c_str();
    request.Specs = slots.data();
    char previous[4096];
    // An empty string marks that there is no known directory to go back to.
    if (!::getcwd(previous, sizeof previous))
        previous[0] = 0;
    // The archive name is handed over unchanged, so tests that set a destination should give an
    // absolute path.
    if (!p.destination.empty() && ::chdir(p.destination.c_str()) != 0)
        ADD_FAILURE() << "cannot enter " << p.destination;
    auto exec = reinterpret_cast<UnzDllExecFn>(::dlsym(m_unz, "UnzDllExec"));
    result.returned = exec(&request);
    // Going back before returning keeps relative paths in later tests valid.
    if (previous[0] && ::chdir(previous) != 0)
        ADD_FAILURE() << "cannot go back to " << previous;
    EXPECT_FALSE(context.wrongThread) << "callback on another thread";
    return result;
}

} // namespace qvzip::enginetest
