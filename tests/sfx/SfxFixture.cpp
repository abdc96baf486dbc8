/*
 * Builds self-extracting programs for the tests, puts them on disk and runs them. Entries
 * collected in a StoredZip become archive bytes; makeSelfExtracting joins stub, settings block and
 * archive and corrects the archive's offsets. After writeFile has stored the result, run starts it
 * and returns its exit status and output. Most failures while preparing a fixture are thrown as
 * exceptions.
 */
#include "SfxFixture.h"

#include "EndRecordScan.h"
#include "ZipHeaders.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. run() passes it on, so children inherit the test's
// environment.
extern char **environ;

namespace sfxtest {
void StoredZip::addFile(const std::string &name, const std::string &data, std::uint32_t unixMode)
{
    add(name, data, unixMode);
}

void StoredZip::addFolder(const std::string &name)
{
    add(name, {}, 040755);
}

void StoredZip::addSymlink(const std::string &name, const std::string &target)
{
    // A zip stores a link's target as the entry's content; the type bits 0120000 in the mode mark
    // it as a link.
    add(name, target, 0120777);
}

void StoredZip::add(const std::string &name, const std::string &data, std::uint32_t unixMode)
{
    qvzip::testzip::Entry entry;
    entry.name = name;
    entry.content = data;
    entry.unixMode = unixMode;
    entry.versionNeeded = 10;
    // DOS format packs years since 1980 from bit 25, month from bit 21, day from bit 16 and hour
    // from bit 11. A fixed time keeps the archive bytes the same from run to run.
    entry.dosDateTime = (2024 - 1980) << 25 | 1 << 21 | 1 << 16 | 12 << 11;  // 2024-01-01 12:00
    m_entries.push_back(entry);
}

Bytes StoredZip::bytes() const
{
    return toBytes(qvzip::testzip::build(m_entries));
}

// The block is always 256 bytes: a 7-byte head with mark, options and three text lengths, then the
// texts without separators. Only the lengths tell them apart: the caption "Cap" puts 3 in block[4]
// and fills bytes 7 to 9, so the default folder starts at byte 10.
Bytes settingsBlock(const BlockSpec &spec)
{
    Bytes block(256, 0);
    block[0] = 'M';
    block[1] = 'P';
    block[2] = 'U';
    block[3] = spec.options;
    block[4] = std::uint8_t(spec.caption.size());
    block[5] = std::uint8_t(spec.defaultDir.size());
    block[6] = std::uint8_t(spec.commandLine.size());
    const std::string texts = spec.caption + spec.defaultDir + spec.commandLine;
    // 249 is what the head leaves of 256. The limit also ensures that each length fits its single
    // byte in any block that is returned.
    if (texts.size() > 249)
        throw std::invalid_argument("settings texts too long");
    std::copy(texts.begin(), texts.end(), block.begin() + 7);
    return block;
}

Bytes makeSelfExtracting(const Bytes &stub, const BlockSpec &spec, const Bytes &zip)
{
    using namespace qvzip::zipformat;
    // Everything in the archive moves back by the stub and the block: with a stub of 1000 bytes, a
    // local header at 0 is found at 1256.
    const auto shift = std::uint32_t(stub.size() + 256);
    Bytes archive = zip;
    // The end record lies near the end, before an optional comment, so only the tail is searched.
    // The position found counts from the start of that window and is turned into an archive
    // position below.
    const std::size_t window = std::min(archive.size(), EndSearchWindow);
    const std::optional<std::size_t> found = EndRecordScan::of(archive.data() + archive.size() - window, window).last;
    EndOfCentralRecord end;
    if (!found || !end.read(archive.data() + archive.size() - window + *found))
        throw std::runtime_error("no end record in fixture");
    const std::size_t endAt = archive.size() - window + *found;
    // The walk uses the old offset, because the stub is not yet in front of these bytes; only the
    // stored values are shifted.
    std::size_t at = end.centralOffset;
    for (std::uint32_t i = 0; i < end.totalEntries; ++i) {
        CentralHeader header;
        if (at + CentralHeader::Size > archive.size() || !header.read(archive.data() + at))
            throw std::runtime_error("bad central header in fixture");
        le::set32(archive.data() + at + CentralHeader::LocalHeaderOffsetAt, header.localHeaderOffset + shift);
        at += CentralHeader::Size + header.variableSize();
    }
    le::set32(archive.data() + endAt + EndOfCentralRecord::CentralOffsetAt, end.centralOffset + shift);

    Bytes out = stub;
    const Bytes block = settingsBlock(spec);
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
}

// A file that cannot be opened gives empty bytes, not an error.
Bytes readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::filesystem::path &path)
{
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

Bytes toBytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

void writeFile(const std::filesystem::path &path, const Bytes &bytes, bool executable)
{
    std::filesystem::create_directories(path.parent_path());
    {
        // The inner scope closes the file before anyone uses it; Linux refuses to execute a file
        // that is still open for writing.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    if (executable)
        std::filesystem::permissions(path, std::filesystem::perms(0755));
}

std::filesystem::path stubPath()
{
    return QVZIP_SFX_STUB;
}

Bytes stubBytes()
{
    // Read once and kept, since many tests need the same stub.
    static const Bytes stub = readFile(stubPath());
    return stub;
}

TempFolder::TempFolder()
{
    // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
    // holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "qvzip-sfx-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    // Taking an error code keeps remove_all from throwing file system errors out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

RunResult run(const std::vector<std::string> &argv, const std::filesystem::path &workingFolder,
              const std::string &input)
{
    // Files are used instead of pipes, so a child with much output cannot block on a full pipe
    // while the parent waits for it.
    char inputName[] = "/tmp/qvzip-sfx-in-XXXXXX";
    char outputName[] = "/tmp/qvzip-sfx-out-XXXXXX";
    const int inputFd = ::mkstemp(inputName);
    const int outputFd = ::mkstemp(outputName);
    if (inputFd < 0 || outputFd < 0)
        throw std::runtime_error("mkstemp failed");
    // Writing moves the offset that the child's descriptor shares, so it must be rewound
    // afterwards or the child would read end of file at once.
    if (::write(inputFd, input.data(), input.size()) != ssize_t(input.size()))
        throw std::runtime_error("write failed");
    ::lseek(inputFd, 0, SEEK_SET);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    // Both streams share one descriptor and thus one offset, so messages appear in the order
    // written and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child = -1;
    RunResult result;
    // A name without a slash, such as zip or unzip, is looked up in PATH.
    if (::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        // Death by signal is reported as shells do: signal 11 gives 139.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(inputFd);
    ::close(outputFd);
    result.output = readText(outputName);
    ::unlink(inputName);
    ::unlink(outputName);
    return result;
}

std::vector<std::string> listTree(const std::filesystem::path &folder)
{
    std::vector<std::string> paths;
    std::error_code error;
    // A missing folder gives an empty list, and an error on the way ends the walk. Sorting
    // afterwards is needed because directory order is unspecified.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        paths.push_back(std::filesystem::relative(it->path(), folder).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace sfxtest
