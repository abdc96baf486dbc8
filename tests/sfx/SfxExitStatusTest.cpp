// The exit statuses and questions that the stub's --help text promises:
// 0 done, 1 some entries or the command failed, 2 nothing was extracted; and a
// question about overwriting only when there is something to overwrite.
#include "ScriptedPrompter.h"
#include "SfxArguments.h"
#include "SfxFixture.h"
#include "SfxSession.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qvzip::sfx;
using namespace sfxtest;
namespace fs = std::filesystem;

namespace {

// Single bits of the options byte in the settings block, so they can be combined: AutoRun |
// OverwriteNever is 0x50.
constexpr std::uint8_t AskFiles = 0x02;
constexpr std::uint8_t OverwriteNever = 0x10;
constexpr std::uint8_t AutoRun = 0x40;

// The stub puts the destination in place of {dest}, and the script creates ran.txt there as
// evidence that it ran.
const char *const MarkerCommand = "mark.sh {dest}";
const char *const MarkerScript = "#!/bin/sh\ntouch \"$1/ran.txt\"\n";

// Ties the help text to the statuses expected below: rewording that sentence fails here, a
// reminder to keep both in step.
TEST(StubHelp, StatesTheExitStatusesThisFileChecks)
{
    const std::string help = SfxArguments::usage("ZipSFX");
    EXPECT_NE(help.find("0 done, 1 some entries or the command failed, 2 nothing was extracted"), std::string::npos)
        << help;
}

// A row describes either a plain archive, filled by build, or an encrypted one. With a password
// set, build is not called and may be null.
struct StatusCase {
    const char *label;
    std::function<void(StoredZip &)> build;
    std::vector<std::string> existing;  // files already in the destination
    std::uint8_t options;
    std::vector<std::string> arguments;  // after --dest
    std::string password;               // non-empty: the archive is made by zip -P with "opensesame"
    int exitCode;
    bool commandRan;
};

class ExitStatusTest : public ::testing::TestWithParam<StatusCase> {};

// The real stub, started without a terminal, as a script or installer would.
TEST_P(ExitStatusTest, StatusFollowsWhatWasExtracted)
{
    const StatusCase &c = GetParam();
    TempFolder folder;
    Bytes zipBytes;
    if (c.password.empty()) {
        StoredZip zip;
        c.build(zip);
        // Comes on top of what build adds, so twoFiles gives an archive of three files. The mode
        // marks a regular file with rwxr-xr-x, which lets the extracted script be started.
        zip.addFile("mark.sh", MarkerScript, 0100755);
        zipBytes = zip.bytes();
    } else {
        writeFile(folder / "secret.txt", toBytes("the plans"));
        // The archive is always locked with opensesame; the row's password is only what gets typed
        // in, so letmein is a wrong one.
        const RunResult zipped = run({"zip", "-q", "-P", "opensesame", "locked.zip", "secret.txt"}, folder.path());
        ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
        zipBytes = readFile(folder / "locked.zip");
    }
    const fs::path program = folder / "setup.run";
    writeFile(program, makeSelfExtracting(stubBytes(), {c.options, "Cap", "", MarkerCommand}, zipBytes), true);
    const fs::path out = folder / "out";
    for (const std::string &name : c.existing)
        writeFile(out / name, toBytes("old"));
    if (fs::exists(out / "mark.sh"))
        fs::permissions(out / "mark.sh", fs::perms::owner_all);

    std::vector<std::string> argv{program.string(), "--dest", out.string()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    if (!c.password.empty())
        argv.push_back("--password-stdin");
    // The password is sent as one line on standard input. That input is a file in every row, so
    // the stub never finds a terminal there.
    const RunResult result = run(argv, folder.path(), c.password.empty() ? "" : c.password + "\n");

    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_EQ(fs::exists(out / "ran.txt"), c.commandRan) << result.output;
}

void twoFiles(StoredZip &zip)
{
    zip.addFile("a.txt", "new a");
    zip.addFile("b.txt", "new b");
}

// Without a terminal, files already present are kept unless --yes is given, and even --yes does
// not override the never-overwrite preset. In some_kept_rest_extracted a.txt stays while b.txt and
// mark.sh are written, so the status is 0 and the command runs. Keeping all three leaves nothing
// extracted: status 2, and AutoRun has no effect. An entry pointing outside the destination gives
// 1 and also holds back the command, although the rest is extracted.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ExitStatusTest,
    ::testing::Values(
        StatusCase{"everything_extracted", twoFiles, {}, AutoRun, {}, "", 0, true},
        StatusCase{"some_kept_rest_extracted", twoFiles, {"a.txt"}, AutoRun, {}, "", 0, true},
        StatusCase{"every_file_kept", twoFiles, {"a.txt", "b.txt", "mark.sh"}, AutoRun, {}, "", 2, false},
        StatusCase{"every_file_kept_by_preset", twoFiles, {"a.txt", "b.txt", "mark.sh"}, AutoRun | OverwriteNever,
                   {"--yes"}, "", 2, false},
        StatusCase{"yes_replaces_them", twoFiles, {"a.txt", "b.txt", "mark.sh"}, AutoRun, {"--yes"}, "", 0, true},
        StatusCase{"one_refused_rest_extracted", [](StoredZip &z) { twoFiles(z); z.addFile("../escape.txt", "x"); },
                   {}, AutoRun, {}, "", 1, false},
        StatusCase{"only_folders_and_a_kept_file",
                   [](StoredZip &z) {
                       // Folder entries do not count as extracted: with the one file, mark.sh,
                       // kept, the status is still 2.
                       z.addFolder("docs/");
                       z.addFolder("docs/old/");
                   },
                   {"mark.sh"}, 0, {}, "", 2, false},
        StatusCase{"wrong_password", nullptr, {}, 0, {}, "letmein", 2, false},
        StatusCase{"right_password", nullptr, {}, 0, {}, "opensesame", 0, false}),
    [](const auto &info) { return std::string(info.param.label); });

// One scripted conversation: the answers that follow the destination, and whether the question
// about existing files may come up.
struct QuestionCase {
    const char *label;
    std::vector<std::string> existing;  // files already in the destination; none: it does not exist
    std::uint8_t options;
    std::vector<std::string> answersAfterDestination;
    bool modeAsked;
    int exitCode;
};

class OverwriteQuestionTest : public ::testing::TestWithParam<QuestionCase> {};

// Someone at the terminal is asked how to treat existing files only when the
// entries to extract meet one.
TEST_P(OverwriteQuestionTest, AskedOnlyWhenAFileIsInTheWay)
{
    const QuestionCase &c = GetParam();
    TempFolder folder;
    StoredZip zip;
    zip.addFile("a.txt", "new a");
    zip.addFile("docs/guide.txt", "guide");
    const fs::path program = folder / "setup.run";
    writeFile(program, makeSelfExtracting(stubBytes(), {c.options, "Cap", "", ""}, zip.bytes()), true);
    const fs::path out = folder / "out";
    for (const std::string &name : c.existing)
        writeFile(out / name, toBytes("old"));

    // The destination is the first thing asked, so its answer leads the queue.
    std::vector<std::string> answers{out.string()};
    answers.insert(answers.end(), c.answersAfterDestination.begin(), c.answersAfterDestination.end());
    ScriptedPrompter prompter(answers);
    // Runs the session inside the test process, unlike the status tests above, so that the
    // scripted prompter can take the place of the terminal.
    SfxSession session({}, prompter, program.string());
    EXPECT_EQ(session.run(), c.exitCode) << prompter.output;

    EXPECT_EQ(prompter.asked("Existing files"), c.modeAsked) << prompter.output;
    // No answers left over and none lacking means the session asked exactly as many questions as
    // the row has answers.
    EXPECT_EQ(prompter.answersLeft(), 0u) << prompter.output;
    EXPECT_EQ(prompter.unanswered, 0) << prompter.output;
    // docs/guide.txt is never in the way and is selected in each row, so it must come out whatever
    // happens to a.txt.
    EXPECT_EQ(readText(out / "docs/guide.txt"), "guide");
}

INSTANTIATE_TEST_SUITE_P(
    Questions, OverwriteQuestionTest,
    ::testing::Values(
        QuestionCase{"new_destination", {}, 0, {}, false, 0},
        QuestionCase{"destination_holds_other_files", {"unrelated.txt"}, 0, {}, false, 0},
        QuestionCase{"a_file_is_there", {"a.txt"}, 0, {"", "n"}, true, 0},
        QuestionCase{"a_file_is_there_always", {"a.txt"}, 0, {"a"}, true, 0},
        QuestionCase{"the_file_there_is_not_chosen", {"a.txt"}, AskFiles, {"docs/*"}, false, 0},
        QuestionCase{"the_file_there_is_chosen", {"a.txt"}, AskFiles, {"*", "n"}, true, 0}),
    [](const auto &info) { return std::string(info.param.label); });

// Keeping every file the user was asked about leaves nothing extracted.
TEST(OverwriteQuestion, NoToEveryFileIsNothingExtracted)
{
    TempFolder folder;
    StoredZip zip;
    twoFiles(zip);
    const fs::path program = folder / "setup.run";
    writeFile(program, makeSelfExtracting(stubBytes(), {0, "Cap", "", ""}, zip.bytes()), true);
    const fs::path out = folder / "out";
    writeFile(out / "a.txt", toBytes("old a"));
    writeFile(out / "b.txt", toBytes("old b"));

    // A single "N" has to serve for both files, as no further answer is scripted, whereas "n"
    // above is given for one file.
    ScriptedPrompter prompter({out.string(), "", "N"});
    SfxSession session({}, prompter, program.string());
    EXPECT_EQ(session.run(), SfxSession::NothingDone) << prompter.output;
    EXPECT_EQ(readText(out / "a.txt"), "old a");
    EXPECT_EQ(readText(out / "b.txt"), "old b");
}

} // namespace
