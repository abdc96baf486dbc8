// The stub as a program: converted files built in the test, run without a
// terminal, with the outcome read from the file system around them.
#include "SfxFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

using namespace sfxtest;
namespace fs = std::filesystem;

namespace {

// Runs the stub as a separate program, the way a user would start a self-extracting file, and
// judges it by exit code, output and the files it leaves. StubTest supplies the path: convert()
// turns a zip into an executable file and runStub() starts it in the test's own folder. The
// expected exit codes follow one scheme: 0 for success, 1 when some entries were refused while
// others were extracted, and 2 when nothing was extracted. The suites with parameters derive from
// StubTest and add one row per case. zip, unzip, 7zz, python3 and ldd have to be installed.
constexpr std::uint8_t AskCmdLine = 0x01;
constexpr std::uint8_t OverwriteAlways = 0x08;
constexpr std::uint8_t OverwriteNever = 0x10;
// Turns off the comparison of sizes and nothing more; the archive still has to be readable.
constexpr std::uint8_t NoCheckSize = 0x20;
constexpr std::uint8_t AutoRun = 0x40;

// Each test gets its own object and so its own folder, which keeps the files of one case out of
// the listings of another.
class StubTest : public ::testing::Test {
protected:
    // Must be called with a different name for a second program in one test, since the same name
    // refers to the same file.
    fs::path convert(const Bytes &zip, const BlockSpec &spec = {}, const std::string &name = "setup.run")
    {
        const fs::path path = m_folder / name;
        writeFile(path, makeSelfExtracting(stubBytes(), spec, zip), true);
        return path;
    }

    // Puts the program's path in front as argv[0], so callers pass only the options. The working
    // folder is the test's folder, which is where relative destinations end up.
    RunResult runStub(const fs::path &program, std::vector<std::string> args, const std::string &input = {})
    {
        args.insert(args.begin(), program.string());
        return run(args, m_folder.path(), input);
    }

    TempFolder m_folder;
};

// The fixed seed gives the same bytes on every run and every call, so a failure can be repeated.
// Data like this hardly compresses, unlike the repeated letters used elsewhere.
std::string randomBinary(std::size_t size)
{
    std::mt19937 generator(42);
    std::string data(size, '\0');
    for (char &c : data)
        c = char(generator() & 0xFF);
    return data;
}

// zip itself makes the archive: deflated entries, folders, a binary file.
TEST_F(StubTest, ExtractsAZipMadeByZipToIdenticalBytes)
{
    const fs::path tree = m_folder / "tree";
    writeFile(tree / "readme.txt", toBytes(std::string(20000, 'r') + "end"));
    writeFile(tree / "sub/deeper/data.bin", toBytes(randomBinary(300000)));
    writeFile(tree / "sub/empty.txt", {});
    writeFile(tree / "naïve name.txt", toBytes("utf-8 name"));
    // Started in the test's folder with the relative name "tree", so the entries are called
    // tree/... and come out below out/tree.
    const RunResult zipped = run({"zip", "-q", "-r", "-9", "plain.zip", "tree"}, m_folder.path());
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;

    const fs::path program = convert(readFile(m_folder / "plain.zip"));
    const RunResult result = runStub(program, {"--dest", (m_folder / "out").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const char *name : {"readme.txt", "sub/deeper/data.bin", "sub/empty.txt", "naïve name.txt"})
        EXPECT_EQ(readFile(m_folder / "out/tree" / name), readFile(tree / name)) << name;
    // The caption comes from the default BlockSpec, which shows that the settings block was read
    // as well as the zip.
    EXPECT_NE(result.output.find("Test archive"), std::string::npos);
}

TEST_F(StubTest, ListShowsEntriesAndExtractsNothing)
{
    StoredZip zip;
    zip.addFile("docs/manual.txt", "manual");
    zip.addFile("setup.sh", "#!/bin/sh\n", 0100755);
    const fs::path program = convert(zip.bytes());
    const RunResult result = runStub(program, {"--list"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("docs/manual.txt"), std::string::npos);
    EXPECT_NE(result.output.find("setup.sh"), std::string::npos);
    EXPECT_NE(result.output.find("2 entries"), std::string::npos);
    // The listing covers the whole test folder, so a file written anywhere in it would show, not
    // just one in a destination.
    EXPECT_EQ(listTree(m_folder.path()), std::vector<std::string>{"setup.run"});
}

// The shifted offsets make the converted file an ordinary zip to other tools.
TEST_F(StubTest, OtherToolsReadTheConvertedFile)
{
    StoredZip zip;
    zip.addFile("a.txt", "alpha");
    zip.addFile("b/c.txt", "gamma");
    const fs::path program = convert(zip.bytes());
    for (const std::vector<std::string> &tool :
         {std::vector<std::string>{"unzip", "-l", program.string()},
          std::vector<std::string>{"unzip", "-t", program.string()},
          std::vector<std::string>{"/usr/bin/python3", "-c",
                                   "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                                   "assert z.testzip() is None; print(z.namelist())",
                                   program.string()}}) {
        const RunResult result = run(tool, m_folder.path());
        EXPECT_EQ(result.exitCode, 0) << tool[0] << ": " << result.output;
        // unzip also reads an archive with unshifted offsets, but then warns about extra bytes at
        // the start. The exit code and the names alone would not make this reason clear.
        EXPECT_EQ(result.output.find("warning"), std::string::npos) << tool[0] << ": " << result.output;
        EXPECT_NE(result.output.find("c.txt"), std::string::npos) << tool[0] << ": " << result.output;
    }
}

// One row of the truncation table; cut is the number of bytes taken off the end of the finished
// file.
struct DamageCase {
    const char *label;
    std::uint8_t options;
    std::size_t cut;
    int exitCode;
};

class DamagedFileTest : public StubTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFileTest, TruncatedFileIsRefusedAndNothingWritten)
{
    const DamageCase &c = GetParam();
    StoredZip zip;
    zip.addFile("first.txt", std::string(5000, '1'));
    zip.addFile("second.txt", std::string(5000, '2'));
    Bytes file = makeSelfExtracting(stubBytes(), {c.options, "Test archive", "", ""}, zip.bytes());
    file.resize(file.size() - c.cut);
    writeFile(m_folder / "cut.run", file, true);

    const RunResult result = runStub(m_folder / "cut.run", {"--dest", (m_folder / "out").string()});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    // The destination must not even be created: the file is checked before anything is written.
    EXPECT_FALSE(fs::exists(m_folder / "out")) << result.output;
}

// Counted from the end, 10 bytes lie within the 22-byte end record, 60 reach into the directory
// before it, and 3000 reach into the 5000 bytes of second.txt. Without the size check the last
// case still ends with 2, because the directory is gone.
INSTANTIATE_TEST_SUITE_P(Damage, DamagedFileTest,
                         ::testing::Values(DamageCase{"cut_end_record", 0, 10, 2},
                                           DamageCase{"cut_in_the_directory", 0, 60, 2},
                                           DamageCase{"cut_in_the_data", 0, 3000, 2},
                                           DamageCase{"no_check_still_unreadable", NoCheckSize, 3000, 2}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(StubTest, BareStubSaysItCarriesNoArchive)
{
    const RunResult result = run({stubPath().string(), "--list"}, m_folder.path());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.output.find("carries no archive"), std::string::npos) << result.output;
}

// One row of the overwrite table; expected is the content of same.txt after the run, "old" if it
// was kept.
struct OverwriteCase {
    const char *label;
    std::uint8_t options;
    bool yes;
    const char *expected;
};

class OverwriteTest : public StubTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteTest, ExistingFileFollowsTheMode)
{
    const OverwriteCase &c = GetParam();
    StoredZip zip;
    zip.addFile("same.txt", "new");
    zip.addFile("fresh.txt", "fresh");
    const fs::path program = convert(zip.bytes(), {c.options, "Test archive", "", ""});
    writeFile(m_folder / "out/same.txt", toBytes("old"));

    std::vector<std::string> args{"--dest", (m_folder / "out").string()};
    if (c.yes)
        args.push_back("--yes");
    const RunResult result = runStub(program, args);
    // Keeping an existing file is not a failure, so the exit code is 0 in every mode.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readText(m_folder / "out/same.txt"), c.expected);
    // The new file has to arrive in each mode: keeping files concerns only those that already
    // exist.
    EXPECT_EQ(readText(m_folder / "out/fresh.txt"), "fresh");
}

// --yes answers the question that Confirm would ask, but does not override a stored Never. With no
// terminal and no --yes, Confirm keeps the old file.
INSTANTIATE_TEST_SUITE_P(Modes, OverwriteTest,
                         ::testing::Values(OverwriteCase{"always", OverwriteAlways, false, "new"},
                                           OverwriteCase{"never", OverwriteNever, false, "old"},
                                           OverwriteCase{"never_even_with_yes", OverwriteNever, true, "old"},
                                           OverwriteCase{"confirm_nobody_to_ask", 0, false, "old"},
                                           OverwriteCase{"confirm_with_yes", 0, true, "new"}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(StubTest, WithoutTerminalTheDestinationMustBeGiven)
{
    StoredZip zip;
    zip.addFile("a.txt", "a");
    const fs::path program = convert(zip.bytes(), {0, "Cap", "unpacked", ""});

    // The archive does store a default folder, yet without a terminal it is not used silently. The
    // message has to name the option that helps.
    const RunResult refused = runStub(program, {});
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    EXPECT_NE(refused.output.find("--dest"), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(m_folder / "unpacked"));

    // --yes takes the default folder, relative to the working folder.
    const RunResult accepted = runStub(program, {"--yes"});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.output;
    EXPECT_EQ(readText(m_folder / "unpacked/a.txt"), "a");
}

// One row of the command table; args are added after the destination, and runs tells whether
// ran.txt is expected.
struct RunCase {
    const char *label;
    std::uint8_t options;
    std::vector<std::string> args;
    bool runs;
};

class AutoRunTest : public StubTest, public ::testing::WithParamInterface<RunCase> {};

// The stored command starts an extracted script; the destination's name holds
// shell syntax that must reach the script as plain text.
TEST_P(AutoRunTest, CommandRunsOnlyWhenAskedAndWithoutAShell)
{
    const RunCase &c = GetParam();
    StoredZip zip;
    // Records its first argument and its working folder, separated by "|", in a file inside the
    // destination.
    zip.addFile("install.sh", "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$PWD\" > \"$1/ran.txt\"\n", 0100755);
    const fs::path program = convert(zip.bytes(), {c.options, "Cap", "", "install.sh {dest}"});
    // A shell given this name would end the command at the semicolon and run touch, leaving
    // INJECTED or INJECTED2 behind.
    const fs::path destination = m_folder / "out;touch INJECTED;$(touch INJECTED2)";

    std::vector<std::string> args{"--dest", destination.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = runStub(program, args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Rules out a failed extraction as the reason for a missing ran.txt in the rows where the
    // command must not run.
    ASSERT_TRUE(fs::exists(destination / "install.sh")) << result.output;
    EXPECT_EQ(fs::exists(destination / "ran.txt"), c.runs) << result.output;
    if (c.runs) {
        // The same path twice: the destination arrived as one unchanged argument, and the script
        // was started with the destination as its working folder.
        EXPECT_EQ(readText(destination / "ran.txt"), destination.string() + "|" + destination.string());
    }
    // Looks in both places where a stray touch could leave its file: the stub's working folder and
    // the script's.
    EXPECT_FALSE(fs::exists(m_folder / "INJECTED"));
    EXPECT_FALSE(fs::exists(m_folder / "INJECTED2"));
    EXPECT_FALSE(fs::exists(destination / "INJECTED2"));
}

// The stored AutoRun bit is needed for the command to start, and --no-run overrides it. With
// AskCmdLine and no terminal there is nobody to agree, so the command is skipped unless --yes
// answers for the user.
INSTANTIATE_TEST_SUITE_P(
    Runs, AutoRunTest,
    ::testing::Values(RunCase{"autorun", AutoRun, {}, true},
                      RunCase{"no_autorun", 0, {}, false},
                      RunCase{"autorun_no_run", AutoRun, {"--no-run"}, false},
                      RunCase{"ask_nobody_to_answer", AutoRun | AskCmdLine, {}, false},
                      RunCase{"ask_answered_by_yes", AutoRun | AskCmdLine, {"--yes"}, true}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(StubTest, CommandDoesNotRunAfterAFailedExtraction)
{
    StoredZip zip;
    zip.addFile("install.sh", "#!/bin/sh\ntouch \"$1/ran.txt\"\n", 0100755);
    // This entry is refused while install.sh is extracted. The command could therefore start, and
    // only the failure reported for the other entry holds it back.
    zip.addFile("../escape.txt", "x");
    const fs::path program = convert(zip.bytes(), {AutoRun, "Cap", "", "install.sh {dest}"});
    const RunResult result = runStub(program, {"--dest", (m_folder / "out").string()});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_FALSE(fs::exists(m_folder / "out/ran.txt")) << result.output;
    EXPECT_FALSE(fs::exists(m_folder / "escape.txt"));
}

// One row of the hostile table; build adds the entries after good.txt. A plain function pointer is
// enough because the lambdas capture nothing.
struct HostileCase {
    const char *label;
    void (*build)(StoredZip &zip);
};

class HostileEntryTest : public StubTest, public ::testing::WithParamInterface<HostileCase> {};

// Nothing lands outside the destination; the harmless entry beside the hostile
// one is still extracted and the run reports a problem.
TEST_P(HostileEntryTest, NothingEscapesTheDestination)
{
    StoredZip zip;
    zip.addFile("good.txt", "good");
    GetParam().build(zip);
    const fs::path program = convert(zip.bytes());
    // The destination lies one level down in box, so that a file escaping through ".." lands in
    // box, where the listing finds it.
    fs::create_directories(m_folder / "box/out");
    const RunResult result = runStub(program, {"--dest", (m_folder / "box/out").string()});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(readText(m_folder / "box/out/good.txt"), "good");
    const std::vector<std::string> outside = listTree(m_folder / "box");
    for (const std::string &path : outside)
        EXPECT_EQ(path.rfind("out", 0), 0u) << "written outside: " << path << "\n" << result.output;
    EXPECT_FALSE(fs::exists("/tmp/qvzip-sfx-absolute-escape.txt"));
}

// If followed, "../evil.txt", "a/../../evil.txt" and the backslash form would all end up as
// box/evil.txt.
INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileEntryTest,
    ::testing::Values(
        HostileCase{"dot_dot", [](StoredZip &z) { z.addFile("../evil.txt", "x"); }},
        HostileCase{"dot_dot_inside", [](StoredZip &z) { z.addFile("a/../../evil.txt", "x"); }},
        HostileCase{"absolute", [](StoredZip &z) { z.addFile("/tmp/qvzip-sfx-absolute-escape.txt", "x"); }},
        HostileCase{"backslash", [](StoredZip &z) { z.addFile("..\\evil.txt", "x", 0); }},  // made on MS-DOS
        HostileCase{"link_out_then_write_through",
                    [](StoredZip &z) {
                        z.addSymlink("link", "..");
                        z.addFile("link/evil.txt", "x");
                    }},
        HostileCase{"absolute_link", [](StoredZip &z) { z.addSymlink("abs", "/tmp"); }}),
    [](const auto &info) { return std::string(info.param.label); });

// One row of the password table: the command that encrypts the file, the password handed to the
// stub and the outcome.
struct PasswordCase {
    const char *label;
    std::vector<std::string> archiver;  // the archive and the file name follow
    const char *given;
    int exitCode;
    bool extracted;
};

class PasswordTest : public StubTest, public ::testing::WithParamInterface<PasswordCase> {};

// ZipCrypto from zip, WinZip AES from 7zz; more than one AES key stream block
// of data, half of it incompressible.
TEST_P(PasswordTest, EncryptedEntriesNeedTheRightPassword)
{
    const PasswordCase &c = GetParam();
    // 40000 repeated letters and 40000 random bytes, so the entry has both a part that compresses
    // well and one that hardly does.
    writeFile(m_folder / "secret.txt", toBytes(std::string(40000, 's') + randomBinary(40000)));
    std::vector<std::string> archiver = c.archiver;
    archiver.insert(archiver.end(), {"locked.zip", "secret.txt"});
    const RunResult zipped = run(archiver, m_folder.path());
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
    const fs::path program = convert(readFile(m_folder / "locked.zip"));

    // The password goes in as a line on standard input and so needs the newline. The destination
    // is given as an option, which leaves standard input for the password.
    const RunResult result =
        runStub(program, {"--dest", (m_folder / "out").string(), "--password-stdin"}, std::string(c.given) + "\n");
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    // After a wrong password no file may remain under the entry's name, not even a partial one.
    EXPECT_EQ(fs::exists(m_folder / "out/secret.txt"), c.extracted) << result.output;
    if (c.extracted) {
        EXPECT_EQ(readFile(m_folder / "out/secret.txt"), readFile(m_folder / "secret.txt"));
    } else {
        // Every way a wrong password shows (check bytes, code, CRC) says so.
        EXPECT_NE(result.output.find("wrong password"), std::string::npos) << result.output;
    }
}

const std::vector<std::string> ZipCrypto{"zip", "-q", "-P", "opensesame"};
// The -bso0 and -bsp0 switches silence messages and progress, and -mem selects the key length that
// tells this command from the next.
const std::vector<std::string> Aes128{"7zz", "a", "-bso0", "-bsp0", "-tzip", "-mem=AES128", "-popensesame"};
const std::vector<std::string> Aes256{"7zz", "a", "-bso0", "-bsp0", "-tzip", "-mem=AES256", "-popensesame"};

INSTANTIATE_TEST_SUITE_P(Passwords, PasswordTest,
                         ::testing::Values(PasswordCase{"zipcrypto_right", ZipCrypto, "opensesame", 0, true},
                                           PasswordCase{"zipcrypto_wrong", ZipCrypto, "letmein", 2, false},
                                           PasswordCase{"aes128_right", Aes128, "opensesame", 0, true},
                                           PasswordCase{"aes128_wrong", Aes128, "letmein", 2, false},
                                           PasswordCase{"aes256_right", Aes256, "opensesame", 0, true},
                                           PasswordCase{"aes256_wrong", Aes256, "letmein", 2, false}),
                         [](const auto &info) { return std::string(info.param.label); });

// The stub must run where nothing but the C library is installed.
TEST_F(StubTest, NeedsNoSharedLibraryButTheCLibrary)
{
    const RunResult result = run({"ldd", stubPath().string()}, m_folder.path());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    std::string line;
    int libraries = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        // Skips blank lines, which name no library and would otherwise fail the check below.
        if (!(words >> name))
            continue;
        ++libraries;
        // ldd starts a line with a bare name or a full path. The last part serves for both:
        // /lib64/ld-linux-x86-64.so.2 becomes ld-linux-x86-64.so.2.
        const std::string file = fs::path(name).filename().string();
        // Besides the C library this lets through the kernel's vdso and the dynamic loader, which
        // ldd lists for ordinary dynamic programs too. The versions after the prefixes are left
        // open.
        const bool allowed = file.rfind("linux-vdso.so", 0) == 0 || file.rfind("libc.so.", 0) == 0 ||
                             file.rfind("ld-linux", 0) == 0;
        EXPECT_TRUE(allowed) << line;
    }
    // Without this, output with no library lines would pass, since the loop would have checked
    // nothing.
    EXPECT_GT(libraries, 0) << result.output;
}

// Every self-extracting file carries the stub. libcrypto's EVP layer, reached
// from any engine code the stub links, would add about 4 MB.
TEST_F(StubTest, StaysSmall)
{
    // The limit is 3 MiB, 3145728 bytes. It lies below the 4 MB that the EVP layer alone would
    // add, so linking it in by accident fails here whatever the size of the rest.
    EXPECT_LT(fs::file_size(stubPath()), 3u << 20);
}

} // namespace
