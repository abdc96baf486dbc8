// The stub with files made by the archive component: MakeSelfExtracting on a
// finished zip, and Add on a new ".exe" (create-new mode), then the stub runs.
#include "SfxFixture.h"

#include "ZipMstr.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace sfxtest;
namespace fs = std::filesystem;

namespace {

// The converted file must run as a program; make sure it can whatever mode the
// component gave it.
void makeExecutable(const fs::path &path)
{
    // Adds the owner's execute bit and leaves the other permission bits as they were.
    fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
}

// Gives each test its own folder and a component set up to work unattended with the stub under
// test. Messages from the component are gathered as "code text" lines, which the assertions print
// when a step fails.
class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_zip.setUnattended(true);
        m_zip.setHowToDelete(qvzip::htdFinal);
        m_zip.setSFXPath(QString::fromStdString(stubPath().string()));
        m_zip.setDLLDirectory(QString::fromStdString(stubPath().parent_path().string()));
        m_zip.OnMessage = [this](qvzip::TZipMaster *, int code, const QString &text) {
            m_messages += std::to_string(code) + " " + text.toStdString() + "\n";
        };
    }

    // The program path goes in front as argv[0], which is also what run() starts. The scratch
    // folder is the working folder.
    RunResult runStub(const fs::path &program, std::vector<std::string> args)
    {
        args.insert(args.begin(), program.string());
        return run(args, m_folder.path());
    }

    TempFolder m_folder;
    qvzip::TZipMaster m_zip;
    std::string m_messages;
};

// One conversion: the options baked into the program, the state of the destination beforehand, and
// what must be found there afterwards.
struct ConversionCase {
    const char *label;
    qvzip::SFXOpts options;
    qvzip::OvrOpts overwrite;
    const char *existing;  // what out/a.txt holds before, or null
    const char *expectedA;
    bool commandRan;
};

class ConversionTest : public ComponentTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, StubExtractsWhatTheComponentConverted)
{
    const ConversionCase &c = GetParam();
    writeFile(m_folder / "src/a.txt", toBytes("new a"));
    writeFile(m_folder / "src/deep/b.bin", toBytes(std::string(100000, 'b') + "end"));
    // Made executable before zipping, so that the mode is recorded in the archive. The script
    // leaves ran.txt in the folder passed as its first argument, which is how the test sees that
    // the command ran.
    writeFile(m_folder / "src/install.sh", toBytes("#!/bin/sh\ntouch \"$1/ran.txt\"\n"), true);
    // The paths are relative to src, so the archive lands beside that folder and does not pack
    // itself.
    const RunResult zipped = run({"zip", "-q", "-r", "-9", "../archive.zip", "."}, m_folder / "src");
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;

    m_zip.setZipFilename(QString::fromStdString((m_folder / "archive.zip").string()));
    m_zip.setSFXCaption(QStringLiteral("Component test"));
    m_zip.setSFXCommandLine(QStringLiteral("install.sh {dest}"));
    m_zip.setSFXOptions(c.options);
    m_zip.setSFXOverWriteMode(c.overwrite);
    ASSERT_EQ(m_zip.MakeSelfExtracting(), 0) << m_messages;
    // The conversion is expected beside the zip under the same base name, with .exe as its
    // extension.
    const fs::path program = m_folder / "archive.exe";
    ASSERT_TRUE(fs::exists(program));
    makeExecutable(program);

    // unzip warns when the offsets in an archive do not allow for bytes placed in front of it. A
    // listing without a warning shows that the conversion adjusted them for the stub.
    const RunResult listed = run({"unzip", "-l", program.string()}, m_folder.path());
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(listed.output.find("warning"), std::string::npos) << listed.output;

    // Writing the old file also creates out; in rows with null the stub has to create the
    // destination itself.
    if (c.existing)
        writeFile(m_folder / "out/a.txt", toBytes(c.existing));
    const RunResult result = runStub(program, {"--dest", (m_folder / "out").string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Component test"), std::string::npos) << result.output;
    EXPECT_EQ(readText(m_folder / "out/a.txt"), c.expectedA);
    EXPECT_EQ(readFile(m_folder / "out/deep/b.bin"), readFile(m_folder / "src/deep/b.bin"));
    EXPECT_EQ(fs::exists(m_folder / "out/ran.txt"), c.commandRan) << result.output;
}

// The command line is set in every row, but only the autorun row expects ran.txt, so the option
// decides and not the command's presence. In never_overwrite a.txt stays "old a", yet the status
// is 0 because the other entries are still extracted.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ConversionTest,
    ::testing::Values(
        ConversionCase{"defaults", qvzip::SFXCheckSize, qvzip::OvrConfirm, nullptr, "new a", false},
        ConversionCase{"autorun", qvzip::SFXCheckSize | qvzip::SFXAutoRun, qvzip::OvrConfirm, nullptr, "new a",
                       true},
        ConversionCase{"never_overwrite", qvzip::SFXCheckSize, qvzip::OvrNever, "old a", "old a", false},
        ConversionCase{"always_overwrite", qvzip::SFXOpts(), qvzip::OvrAlways, "old a", "new a", false}),
    [](const auto &info) { return std::string(info.param.label); });

// Add on a missing ".exe" writes stub, block and an empty directory first; the
// library then adds behind them, and the result is a working self-extractor.
TEST_F(ComponentTest, AddToANewSelfExtractorMakesAWorkingProgram)
{
    writeFile(m_folder / "src/one.txt", toBytes("one"));
    writeFile(m_folder / "src/two.txt", toBytes(std::string(50000, '2')));
    const fs::path program = m_folder / "fresh.exe";
    m_zip.setZipFilename(QString::fromStdString(program.string()));
    // The wildcard is left for the component to expand; it matches one.txt and two.txt, hence the
    // count of 2 below.
    m_zip.setFSpecArgs({QString::fromStdString((m_folder / "src/*").string())});
    m_zip.setAddOptions(qvzip::AddOpts());
    m_zip.setAddCompLevel(9);
    m_zip.Add();
    ASSERT_EQ(m_zip.ProcessedCount(), 2) << m_messages;
    makeExecutable(program);

    const RunResult result = runStub(program, {"--dest", (m_folder / "out").string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readText(m_folder / "out/one.txt"), "one");
    EXPECT_EQ(readFile(m_folder / "out/two.txt"), readFile(m_folder / "src/two.txt"));
    // Besides running the stub, this has unzip read every entry and check its CRC, so the file
    // must also hold up as an ordinary zip.
    const RunResult tested = run({"unzip", "-tq", program.string()}, m_folder.path());
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
}

// A file locked with AES-256 by the component, then converted: the stub
// extracts it with the right password and refuses a wrong one.
TEST_F(ComponentTest, AnAes256ArchiveMadeHereExtractsWithItsPasswordOnly)
{
    std::string mixed(5u << 20, 'm');  // more than one piece of the engine's
    for (size_t i = 0; i < mixed.size(); i += 7)
        mixed[i] = char(i * 2654435761u >> 24);
    writeFile(m_folder / "src/note.txt", toBytes("short"));
    writeFile(m_folder / "src/large.bin", toBytes(mixed));
    const fs::path zip = m_folder / "locked.zip";
    m_zip.setZipFilename(QString::fromStdString(zip.string()));
    m_zip.setFSpecArgs({QString::fromStdString((m_folder / "src/*").string())});
    m_zip.setAddOptions(qvzip::AddEncrypt);
    m_zip.setAddEncryption(qvzip::AddEncryptionMethod::Aes256);
    m_zip.setPassword(QStringLiteral("opensesame"));
    m_zip.setAddCompLevel(6);
    m_zip.Add();
    ASSERT_EQ(m_zip.ProcessedCount(), 2) << m_messages;
    const RunResult listed = run({"7zz", "l", "-slt", zip.string()}, m_folder.path());
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("Method = AES-256 Deflate"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("ZipCrypto"), std::string::npos) << listed.output;

    ASSERT_EQ(m_zip.MakeSelfExtracting(), 0) << m_messages;
    const fs::path program = m_folder / "locked.exe";
    makeExecutable(program);
    const RunResult wrong = run({program.string(), "--dest", (m_folder / "no").string(), "--password-stdin"},
                                m_folder.path(), "letmein\n");
    EXPECT_EQ(wrong.exitCode, 2) << wrong.output;
    EXPECT_NE(wrong.output.find("wrong password"), std::string::npos) << wrong.output;
    EXPECT_FALSE(fs::exists(m_folder / "no/large.bin"));
    const RunResult right = run({program.string(), "--dest", (m_folder / "out").string(), "--password-stdin"},
                                m_folder.path(), "opensesame\n");
    EXPECT_EQ(right.exitCode, 0) << right.output;
    EXPECT_EQ(readText(m_folder / "out/note.txt"), "short");
    EXPECT_TRUE(readFile(m_folder / "out/large.bin") == toBytes(mixed));
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first. It lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
