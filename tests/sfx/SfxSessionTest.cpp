// A session in-process with someone at the terminal: the scripted prompter gives
// the answers in order and records every question.
#include "ScriptedPrompter.h"
#include "SfxFixture.h"
#include "SfxSession.h"

#include "ArchiveExtractor.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

using namespace qvzip::sfx;
using namespace sfxtest;
using sfxtest::ScriptedPrompter;
namespace fs = std::filesystem;

namespace {

// Runs SfxSession inside the test process against a real self-extracting file, with a
// ScriptedPrompter in place of the terminal. Each case builds the program, puts older files into
// the destination, queues the answers and then compares the folder with what those answers should
// lead to. The answers are used up in the order of the questions, so a question added, dropped or
// moved in the session shifts the later answers and fails the case.
constexpr std::uint8_t AskCmdLine = 0x01;
constexpr std::uint8_t AskFiles = 0x02;
// Hides only the question about the mode. The stored mode still applies, so Confirm goes on asking
// for each existing file.
constexpr std::uint8_t HideOverwriteBox = 0x04;
constexpr std::uint8_t OverwriteAlways = 0x08;
constexpr std::uint8_t OverwriteNever = 0x10;
constexpr std::uint8_t AutoRun = 0x40;

// One row of the session table: the answers that follow the destination and the state expected
// afterwards. a.txt and b.txt exist beforehand, so their contents tell whether they were replaced,
// while docs/guide.txt is new.
struct InteractiveCase {
    const char *label;
    std::uint8_t options;
    std::vector<std::string> answersAfterDestination;
    const char *a;       // a.txt afterwards
    const char *b;       // b.txt afterwards
    bool guide;          // docs/guide.txt extracted
    bool commandRan;
    bool overwriteModeAsked;
};

class InteractiveSessionTest : public ::testing::TestWithParam<InteractiveCase> {};

TEST_P(InteractiveSessionTest, AnswersDecideWhatHappens)
{
    const InteractiveCase &c = GetParam();
    TempFolder folder;
    StoredZip zip;
    zip.addFile("a.txt", "new a");
    zip.addFile("b.txt", "new b");
    zip.addFile("docs/guide.txt", "guide");
    // Leaves ran.txt in the folder passed as its first argument, which is how the test sees that
    // the command ran. It needs the executable mode to be started as a program.
    zip.addFile("install.sh", "#!/bin/sh\ntouch \"$1/ran.txt\"\n", 0100755);
    const fs::path program = folder / "setup.run";
    writeFile(program, makeSelfExtracting(stubBytes(), {c.options, "Cap", "", "install.sh {dest}"}, zip.bytes()),
              true);
    const fs::path out = folder / "out";
    writeFile(out / "a.txt", toBytes("old a"));
    writeFile(out / "b.txt", toBytes("old b"));

    // The destination is the first question, so its answer goes in front of those from the table.
    std::vector<std::string> answers{out.string()};
    answers.insert(answers.end(), c.answersAfterDestination.begin(), c.answersAfterDestination.end());
    ScriptedPrompter prompter(answers);
    SfxSession session({}, prompter, program.string());
    EXPECT_EQ(session.run(), SfxSession::Done) << prompter.output;

    // Together these two checks fix the number of questions: no answer is left over and no
    // question went without one.
    EXPECT_EQ(prompter.answersLeft(), 0u) << prompter.output;
    EXPECT_EQ(prompter.unanswered, 0) << prompter.output;
    EXPECT_EQ(readText(out / "a.txt"), c.a);
    EXPECT_EQ(readText(out / "b.txt"), c.b);
    EXPECT_EQ(fs::exists(out / "docs/guide.txt"), c.guide);
    EXPECT_EQ(fs::exists(out / "ran.txt"), c.commandRan);
    bool modeAsked = false;
    for (const std::string &question : prompter.questions)
        modeAsked = modeAsked || question.rfind("Existing files", 0) == 0;
    EXPECT_EQ(modeAsked, c.overwriteModeAsked);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, InteractiveSessionTest,
    ::testing::Values(
        InteractiveCase{"confirm_each", 0, {"", "y", "n"}, "new a", "old b", true, false, true},
        InteractiveCase{"mode_changed_to_always", 0, {"a"}, "new a", "new b", true, false, true},
        InteractiveCase{"mode_changed_to_never", OverwriteAlways, {"n"}, "old a", "old b", true, false, true},
        InteractiveCase{"yes_to_all", 0, {"", "A"}, "new a", "new b", true, false, true},
        InteractiveCase{"no_to_all", 0, {"", "N"}, "old a", "old b", true, false, true},
        InteractiveCase{"hidden_box_keeps_never", HideOverwriteBox | OverwriteNever, {}, "old a", "old b", true,
                        false, false},
        InteractiveCase{"hidden_box_confirm_still_asks_per_file", HideOverwriteBox, {"y", "y"}, "new a", "new b",
                        true, false, false},
        InteractiveCase{"ask_files", AskFiles | OverwriteAlways, {"docs/*"}, "old a", "old b", true, false,
                        false},
        InteractiveCase{"autorun", AutoRun | OverwriteAlways, {""}, "new a", "new b", true, true, true},
        InteractiveCase{"ask_command_yes", AutoRun | AskCmdLine | OverwriteAlways, {"", "y"}, "new a", "new b",
                        true, true, true},
        InteractiveCase{"ask_command_no", AutoRun | AskCmdLine | OverwriteAlways, {"", "n"}, "new a", "new b",
                        true, false, true}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(InteractiveSession, DefaultFolderIsProposedAndControlCharactersAreNotShown)
{
    TempFolder folder;
    StoredZip zip;
    // The entry name and the caption carry terminal sequences, one that clears the screen and one
    // that sets the window title.
    zip.addFile("bell\x07\x1b[2Jname.txt", "x");
    const fs::path program = folder / "setup.run";
    const std::string proposed = (folder / "proposed").string();
    writeFile(program, makeSelfExtracting(stubBytes(), {0, "Caption\x1b]0;evil\x07", proposed, ""}, zip.bytes()),
              true);

    // The first empty answer accepts the proposed folder.
    ScriptedPrompter prompter({"", ""});
    SfxSession session({}, prompter, program.string());
    session.run();
    ASSERT_FALSE(prompter.questions.empty());
    EXPECT_EQ(prompter.questions.front(), "Extract to [" + proposed + "]: ");
    EXPECT_EQ(prompter.output.find('\x1b'), std::string::npos) << prompter.output;
    EXPECT_EQ(prompter.output.find('\x07'), std::string::npos) << prompter.output;
    // The folder exists only if the session got past the question, so the checks on the output
    // cover more than the opening lines.
    EXPECT_TRUE(fs::exists(folder / "proposed"));
}

struct PasswordCase {
    const char *label;
    std::vector<std::string> tries;
    int status;
};

class PasswordTriesTest : public ::testing::TestWithParam<PasswordCase> {};

// At a terminal a wrong password is asked again, three tries in all, and a run
// that never got the right one writes nothing, not even its folder.
TEST_P(PasswordTriesTest, ThreeTriesBeforeAnythingIsWritten)
{
    const PasswordCase &c = GetParam();
    TempFolder folder;
    writeFile(folder / "secret.txt", toBytes("the plans"));
    const RunResult zipped = run({"zip", "-q", "-P", "opensesame", "locked.zip", "secret.txt"}, folder.path());
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
    const fs::path program = folder / "setup.run";
    writeFile(program, makeSelfExtracting(stubBytes(), {0, "Cap", "", ""}, readFile(folder / "locked.zip")), true);
    const fs::path out = folder / "new" / "out";

    std::vector<std::string> answers{out.string()};
    answers.insert(answers.end(), c.tries.begin(), c.tries.end());
    ScriptedPrompter prompter(answers);
    SfxSession session({}, prompter, program.string());
    EXPECT_EQ(session.run(), c.status) << prompter.output;

    std::vector<std::string> passwordQuestions;
    for (const std::string &question : prompter.questions)
        if (question.find("Password: ") != std::string::npos)
            passwordQuestions.push_back(question);
    ASSERT_EQ(passwordQuestions.size(), c.tries.size()) << prompter.output;
    EXPECT_EQ(passwordQuestions.front(), "Password: ");
    for (std::size_t i = 1; i < passwordQuestions.size(); ++i)
        EXPECT_EQ(passwordQuestions[i], "The password is wrong. Password: ");
    if (c.status == SfxSession::Done) {
        EXPECT_EQ(readText(out / "secret.txt"), "the plans");
    } else {
        EXPECT_NE(prompter.output.find("The password is wrong. Nothing was extracted."), std::string::npos)
            << prompter.output;
        EXPECT_FALSE(fs::exists(folder / "new")) << prompter.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, PasswordTriesTest,
                         ::testing::Values(PasswordCase{"right_at_once", {"opensesame"}, SfxSession::Done},
                                           PasswordCase{"right_at_the_third", {"a", "b", "opensesame"},
                                                        SfxSession::Done},
                                           PasswordCase{"three_wrong", {"a", "b", "c"}, SfxSession::NothingDone}),
                         [](const auto &info) { return std::string(info.param.label); });

// Traditional encryption checks a password by one byte, so about one wrong password
// in 256 gets past it and only the data's CRC catches it. Such a password is still
// a wrong one: it costs a try, and the run asks again rather than failing on the data.
TEST(PasswordTries, AWrongPasswordPastTheCheckByteIsAskedAgain)
{
    TempFolder folder;
    writeFile(folder / "secret.txt", toBytes("the plans, written out at some length"));
    const RunResult zipped = run({"zip", "-q", "-P", "opensesame", "locked.zip", "secret.txt"}, folder.path());
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;

    struct HeardFault final : qvzip::engine::ProgressObserver {
        bool message(qvzip::engine::EngineError code, std::string_view) override
        {
            if (code != qvzip::engine::EngineError::None)
                fault = code;
            return true;
        }
        qvzip::engine::EngineError fault = qvzip::engine::EngineError::None;
    };
    qvzip::engine::ArchiveExtractor archive;
    ASSERT_EQ(archive.open((folder / "locked.zip").string()), qvzip::engine::EngineError::None);
    std::string slipped;
    for (int i = 0; i < 20000 && slipped.empty(); ++i) {
        qvzip::engine::ExtractOptions test;
        test.testOnly = true;
        test.specs = {"secret.txt"};
        test.password = "wrong" + std::to_string(i);
        HeardFault heard;
        archive.extract(test, heard);
        if (heard.fault != qvzip::engine::EngineError::None && heard.fault != qvzip::engine::EngineError::WrongPassword)
            slipped = test.password;
    }
    ASSERT_FALSE(slipped.empty()) << "no wrong password got past the check byte";

    const fs::path program = folder / "setup.run";
    writeFile(program, makeSelfExtracting(stubBytes(), {0, "Cap", "", ""}, readFile(folder / "locked.zip")), true);
    const fs::path out = folder / "out";
    ScriptedPrompter prompter({out.string(), slipped, "opensesame"});
    SfxSession session({}, prompter, program.string());
    EXPECT_EQ(session.run(), SfxSession::Done) << prompter.output;
    EXPECT_EQ(prompter.questions.back(), "The password is wrong. Password: ") << prompter.output;
    EXPECT_EQ(readText(out / "secret.txt"), "the plans, written out at some length");
}

// A destination made for the run and left empty (every entry refused) goes
// again, with the parents made for it; one that was there stays.
TEST(Destination, MadeForTheRunAndLeftEmptyGoesAgain)
{
    for (const bool existedBefore : {false, true}) {
        TempFolder folder;
        StoredZip zip;
        zip.addFile("../escape.txt", "x");
        const fs::path program = folder / "setup.run";
        writeFile(program, makeSelfExtracting(stubBytes(), {0, "Cap", "", ""}, zip.bytes()), true);
        const fs::path out = folder / "made" / "out";
        if (existedBefore)
            fs::create_directories(out);

        ScriptedPrompter prompter({out.string()});
        SfxSession session({}, prompter, program.string());
        EXPECT_EQ(session.run(), SfxSession::NothingDone) << prompter.output;
        EXPECT_EQ(fs::exists(out), existedBefore) << prompter.output;
        EXPECT_EQ(fs::exists(folder / "made"), existedBefore) << prompter.output;
        EXPECT_FALSE(fs::exists(folder / "escape.txt"));
    }
}

} // namespace
