// The stub's own parts: the settings block, the command line, finding the
// program's end and the size check.
#include "CommandLine.h"
#include "ElfImageSize.h"
#include "SfxFixture.h"
#include "SfxImage.h"
#include "SfxSettings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace qvzip::sfx;
using namespace sfxtest;

namespace {

// Checks the stub's building blocks one at a time, without starting the stub as a process.
// Settings blocks from the fixture go through SfxSettings::parse, command texts through
// CommandLine, and files put together from stub, block and zip through elfImageSize and SfxImage.
// Tables of cases drive most of it, one test per row. Damaged images are built in memory, written
// to a TempFolder and opened from there; they are expected to open with status Ok and to be
// reported by sizeProblem() instead.
struct BlockCase {
    const char *label;
    BlockSpec spec;
    bool valid;
    OverwriteMode mode;
    bool checkSize;
    bool autoRun;
};

class SettingsBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(SettingsBlockTest, ParsesWhatTheComponentWrites)
{
    const BlockCase &c = GetParam();
    // The fixture writes the block and the stub's parser reads it, so a layout change on one side
    // alone shows up here as a wrong text or a missing value.
    const std::optional<SfxSettings> settings = SfxSettings::parse(settingsBlock(c.spec));
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->caption, c.spec.caption);
    EXPECT_EQ(settings->defaultDir, c.spec.defaultDir);
    EXPECT_EQ(settings->commandLine, c.spec.commandLine);
    EXPECT_EQ(settings->overwriteMode(), c.mode);
    EXPECT_EQ(settings->checkSize(), c.checkSize);
    EXPECT_EQ(settings->autoRun(), c.autoRun);
}

// The component's writer lays the block out as the fixture does by hand, and reads
// back what it wrote.
TEST_P(SettingsBlockTest, WritesTheLayoutItReads)
{
    const BlockCase &c = GetParam();
    const SfxSettingsBlock settings{.optionBits = c.spec.options, .caption = c.spec.caption,
                                    .defaultDir = c.spec.defaultDir, .commandLine = c.spec.commandLine};
    const std::optional<SfxSettingsBlock::Bytes> written = settings.write();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(Bytes(written->begin(), written->end()), settingsBlock(c.spec));
    const std::optional<SfxSettingsBlock> read = SfxSettingsBlock::read(*written);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->optionBits, c.spec.options);
    EXPECT_EQ(read->caption + "|" + read->defaultDir + "|" + read->commandLine,
              c.spec.caption + "|" + c.spec.defaultDir + "|" + c.spec.commandLine);
}

// Three of these texts make 249 characters, which with the 7 bytes before them fill the 256-byte
// block to its last byte.
const std::string longText(83, 'x');

// The options byte decides the last three columns. 0x18 sets both overwrite bits, 0x08 and 0x10,
// and the one that keeps existing files wins. 0x60 is 0x20 with 0x40, so the size check goes off
// and the command goes on.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SettingsBlockTest,
    ::testing::Values(
        BlockCase{"defaults", {0, "Self-extracting Archive", "", ""}, true, OverwriteMode::Confirm, true, false},
        BlockCase{"texts", {0, "Cap", "/opt/app", "setup.sh {dest}"}, true, OverwriteMode::Confirm, true, false},
        BlockCase{"always", {0x08, "", "", ""}, true, OverwriteMode::Always, true, false},
        BlockCase{"never", {0x10, "", "", ""}, true, OverwriteMode::Never, true, false},
        BlockCase{"both_bits_keep_files", {0x18, "", "", ""}, true, OverwriteMode::Never, true, false},
        BlockCase{"no_size_check_autorun", {0x60, "", "", "run"}, true, OverwriteMode::Confirm, false, true},
        BlockCase{"249_characters", {0, longText, longText, longText}, true, OverwriteMode::Confirm, true, false}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(SettingsBlock, RefusesWrongSignatureAndOverlongTexts)
{
    Bytes block = settingsBlock({});
    // One wrong signature byte is enough to refuse the block, even though the rest of it is valid.
    block[2] = 'X';
    EXPECT_FALSE(SfxSettings::parse(block));

    Bytes overlong = settingsBlock({});
    // Bytes 4 to 6 hold the lengths of the three texts, so the limit can be tested by changing the
    // lengths alone.
    overlong[4] = overlong[5] = overlong[6] = 83;  // 7 + 249 = 256 still fits
    EXPECT_TRUE(SfxSettings::parse(overlong));
    // 7 + 83 + 83 + 84 = 257, one byte past the end of the block.
    overlong[6] = 84;
    EXPECT_FALSE(SfxSettings::parse(overlong));

    EXPECT_FALSE(SfxSettings::parse(Bytes(100, 0)));
}

TEST(SettingsBlock, WriterRefusesTextsPastTheBlock)
{
    SfxSettingsBlock settings{.caption = std::string(83, 'c'), .defaultDir = std::string(83, 'd'),
                              .commandLine = std::string(83, 'x')};
    EXPECT_TRUE(settings.write().has_value());  // 249 bytes fill the block exactly
    settings.commandLine += 'x';
    EXPECT_FALSE(settings.write().has_value());
}

struct WordsCase {
    const char *text;
    std::vector<std::string> words;  // empty: refused
};

class CommandWordsTest : public ::testing::TestWithParam<WordsCase> {};

TEST_P(CommandWordsTest, SplitsWithoutAShell)
{
    const WordsCase &c = GetParam();
    // The destination contains a space on purpose: it must stay inside one word, which fails if
    // {dest} is filled in before the text is split.
    const std::optional<CommandLine> command = CommandLine::parse(c.text, "/home/u/My Folder");
    if (c.words.empty()) {
        // A refused text gives no value at all, so callers have to check before they use words().
        EXPECT_FALSE(command.has_value());
        return;
    }
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->words(), c.words);
}

// Quotes group words and are dropped, and runs of spaces separate only once. Shell characters have
// no meaning: "$(id);rm" stays one word because it holds no space. An unclosed quote, a blank text
// and an empty program name are refused.
INSTANTIATE_TEST_SUITE_P(
    Words, CommandWordsTest,
    ::testing::Values(
        WordsCase{"setup.sh", {"setup.sh"}},
        WordsCase{"  setup.sh   --quiet ", {"setup.sh", "--quiet"}},
        WordsCase{"setup.sh {dest}", {"setup.sh", "/home/u/My Folder"}},
        WordsCase{"cp {dest}/a {dest}/b", {"cp", "/home/u/My Folder/a", "/home/u/My Folder/b"}},
        WordsCase{"\"my setup\" \"a b\"", {"my setup", "a b"}},
        WordsCase{"echo $(id);rm -rf ~ `x` |y", {"echo", "$(id);rm", "-rf", "~", "`x`", "|y"}},
        WordsCase{"\"unclosed", {}},
        WordsCase{"   ", {}},
        WordsCase{"\"\" x", {}}));

// Only "setup" exists in the folder, so it gets the full path while "true" stays a bare name. A
// name with a slash is taken below the destination without a look at whether it exists, and an
// absolute path is left alone.
TEST(CommandLineProgram, BareNamesPreferTheExtractedFile)
{
    TempFolder folder;
    writeFile(folder / "setup", toBytes("#!/bin/sh\n"), true);
    const std::string dest = folder.path().string();
    EXPECT_EQ(CommandLine::parse("setup", dest)->programPath(dest), dest + "/setup");
    EXPECT_EQ(CommandLine::parse("true", dest)->programPath(dest), "true");
    EXPECT_EQ(CommandLine::parse("bin/tool", dest)->programPath(dest), dest + "/bin/tool");
    EXPECT_EQ(CommandLine::parse("/usr/bin/env", dest)->programPath(dest), "/usr/bin/env");
}

// The stub finds its own end from its ELF headers: for the bare stub that is the
// whole file, and it stays the same when anything is appended.
TEST(ElfImage, SizeOfTheStubIsItsFileAndIgnoresAppendedData)
{
    TempFolder folder;
    const Bytes stub = stubBytes();
    Bytes appended = stub;
    appended.insert(appended.end(), 5000, 0x4D);
    writeFile(folder / "appended", appended);
    writeFile(folder / "text", toBytes("not a program"));

    // The bare stub and the stub with 5000 bytes behind it must give the same size; a file without
    // ELF headers gives no size rather than zero.
    for (const auto &[name, expected] : std::vector<std::pair<std::string, std::optional<std::uint64_t>>>{
             {stubPath().string(), stub.size()},
             {(folder / "appended").string(), stub.size()},
             {(folder / "text").string(), std::nullopt}}) {
        const int fd = ::open(name.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << name;
        EXPECT_EQ(elfImageSize(fd), expected) << name;
        ::close(fd);
    }
}

struct ImageCase {
    const char *label;
    int cutBytes;          // taken off the end
    int appendedBytes;     // added at the end
    bool shiftOffsets;     // false: the archive copied unchanged
    bool whole;
};

class SizeCheckTest : public ::testing::TestWithParam<ImageCase> {};

// The cut is made before anything is appended, so a row could combine both. Opening has to succeed
// for damaged files too, since sizeProblem() can be asked only of an image that opened.
TEST_P(SizeCheckTest, RefusesDamagedFiles)
{
    const ImageCase &c = GetParam();
    StoredZip zip;
    zip.addFile("a.txt", std::string(3000, 'a'));
    zip.addFile("b.txt", "bee");
    Bytes file = c.shiftOffsets ? makeSelfExtracting(stubBytes(), {}, zip.bytes()) : stubBytes();
    // Joins the three parts by hand, leaving the zip's directory offsets counted from the start of
    // the zip instead of the start of the file. The size check has to accept both forms.
    if (!c.shiftOffsets) {
        const Bytes block = settingsBlock({});
        const Bytes archive = zip.bytes();
        file.insert(file.end(), block.begin(), block.end());
        file.insert(file.end(), archive.begin(), archive.end());
    }
    file.resize(file.size() - c.cutBytes);
    file.insert(file.end(), c.appendedBytes, 0);

    TempFolder folder;
    writeFile(folder / "archive.bin", file);
    const SfxImage image = SfxImage::open((folder / "archive.bin").string());
    ASSERT_EQ(image.status(), SfxImage::Status::Ok);
    EXPECT_EQ(image.stubSize(), stubBytes().size());
    EXPECT_EQ(image.sizeProblem().has_value(), !c.whole) << image.sizeProblem().value_or("");
}

// 22 bytes is the length of a zip end record without a comment, so that row removes exactly this
// record. Cutting 2000 bytes also takes the directory and reaches into the 3000 bytes of a.txt.
INSTANTIATE_TEST_SUITE_P(
    Images, SizeCheckTest,
    ::testing::Values(ImageCase{"whole", 0, 0, true, true},
                      ImageCase{"whole_unshifted", 0, 0, false, true},
                      ImageCase{"cut_one_byte", 1, 0, true, false},
                      ImageCase{"cut_the_end_record", 22, 0, true, false},
                      ImageCase{"cut_in_the_data", 2000, 0, true, false},
                      ImageCase{"bytes_appended", 0, 10, true, false}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(SfxImageOpen, BareStubHasNoSettingsBlock)
{
    const SfxImage image = SfxImage::open(stubPath().string());
    EXPECT_EQ(image.status(), SfxImage::Status::NoSettingsBlock);
    EXPECT_NE(image.errorText().find("carries no archive"), std::string::npos);
}

} // namespace

namespace {

TEST(SizeCheck, RefusesBytesLostInTheMiddle)
{
    StoredZip zip;
    zip.addFile("a.txt", std::string(3000, 'a'));
    Bytes file = makeSelfExtracting(stubBytes(), {}, zip.bytes());
    // Past the stub and the 256-byte block, 1000 bytes into the zip lies within the data of a.txt.
    // The directory and end record stay intact, so the loss shows only because the recorded
    // offsets and sizes no longer add up to the file.
    const std::size_t middle = stubBytes().size() + 256 + 1000;
    file.erase(file.begin() + std::ptrdiff_t(middle), file.begin() + std::ptrdiff_t(middle + 100));

    TempFolder folder;
    writeFile(folder / "archive.bin", file);
    const SfxImage image = SfxImage::open((folder / "archive.bin").string());
    ASSERT_EQ(image.status(), SfxImage::Status::Ok);
    EXPECT_TRUE(image.sizeProblem().has_value());
}

} // namespace
