#include "SfxFixture.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace sfxtest {
namespace {

void put16(Bytes &out, std::uint32_t value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put32(Bytes &out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::uint32_t get32(const Bytes &in, std::size_t at)
{
    return std::uint32_t(in[at]) | std::uint32_t(in[at + 1]) << 8 | std::uint32_t(in[at + 2]) << 16 |
           std::uint32_t(in[at + 3]) << 24;
}

std::uint16_t get16(const Bytes &in, std::size_t at)
{
    return std::uint16_t(in[at] | in[at + 1] << 8);
}

void set32(Bytes &out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = std::uint8_t(value >> (8 * i));
}

} // namespace

void StoredZip::addFile(const std::string &name, const std::string &data, std::uint32_t unixMode)
{
    m_entries.push_back({name, data, unixMode});
}

void StoredZip::addFolder(const std::string &name)
{
    m_entries.push_back({name, {}, 040755});
}

void StoredZip::addSymlink(const std::string &name, const std::string &target)
{
    m_entries.push_back({name, target, 0120777});
}

Bytes StoredZip::bytes() const
{
    constexpr std::uint32_t DosTime = (2024 - 1980) << 25 | 1 << 21 | 1 << 16 | 12 << 11;
    Bytes out;
    Bytes directory;
    for (const Entry &entry : m_entries) {
        const auto crc = std::uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(entry.data.data()),
                                               uInt(entry.data.size())));
        const auto size = std::uint32_t(entry.data.size());
        const auto offset = std::uint32_t(out.size());
        put32(out, 0x04034B50);
        put16(out, 10);
        put16(out, 0);
        put16(out, 0);
        put32(out, DosTime);
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, std::uint32_t(entry.name.size()));
        put16(out, 0);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), entry.data.begin(), entry.data.end());

        put32(directory, 0x02014B50);
        put16(directory, 3 << 8 | 30);  // made by Unix
        put16(directory, 10);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, DosTime);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, std::uint32_t(entry.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, entry.unixMode << 16 | ((entry.unixMode & 040000) ? 0x10 : 0));
        put32(directory, offset);
        directory.insert(directory.end(), entry.name.begin(), entry.name.end());
    }
    const auto directoryOffset = std::uint32_t(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, std::uint32_t(m_entries.size()));
    put16(out, std::uint32_t(m_entries.size()));
    put32(out, std::uint32_t(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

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
    if (texts.size() > 249)
        throw std::invalid_argument("settings texts too long");
    std::copy(texts.begin(), texts.end(), block.begin() + 7);
    return block;
}

Bytes makeSelfExtracting(const Bytes &stub, const BlockSpec &spec, const Bytes &zip)
{
    const auto shift = std::uint32_t(stub.size() + 256);
    Bytes archive = zip;
    std::size_t end = archive.size() - 22;
    while (get32(archive, end) != 0x06054B50)
        --end;
    const std::uint32_t count = get16(archive, end + 10);
    std::size_t at = get32(archive, end + 16);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (get32(archive, at) != 0x02014B50)
            throw std::runtime_error("bad central header in fixture");
        set32(archive, at + 42, get32(archive, at + 42) + shift);
        at += 46 + get16(archive, at + 28) + get16(archive, at + 30) + get16(archive, at + 32);
    }
    set32(archive, end + 16, get32(archive, end + 16) + shift);

    Bytes out = stub;
    const Bytes block = settingsBlock(spec);
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
}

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
    static const Bytes stub = readFile(stubPath());
    return stub;
}

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qvzip-sfx-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

RunResult run(const std::vector<std::string> &argv, const std::filesystem::path &workingFolder,
              const std::string &input)
{
    char inputName[] = "/tmp/qvzip-sfx-in-XXXXXX";
    char outputName[] = "/tmp/qvzip-sfx-out-XXXXXX";
    const int inputFd = ::mkstemp(inputName);
    const int outputFd = ::mkstemp(outputName);
    if (inputFd < 0 || outputFd < 0)
        throw std::runtime_error("mkstemp failed");
    if (::write(inputFd, input.data(), input.size()) != ssize_t(input.size()))
        throw std::runtime_error("write failed");
    ::lseek(inputFd, 0, SEEK_SET);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child = -1;
    RunResult result;
    if (::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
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
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        paths.push_back(std::filesystem::relative(it->path(), folder).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace sfxtest
