// What each add and extract option does, through the libraries' entry points.

#include "EngineTestSupport.h"
#include "qvzip/EngineErrors.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace qvzip::enginetest;
using qvzip::engine::EngineError;

namespace {

int code(EngineError e) { return static_cast<int>(e); }

struct EntryFacts {
    int method = -1;
    int host = -1;
    int flags = 0;
};

// name -> method, host system and flags, as Python's zipfile reads them.
std::map<std::string, EntryFacts> inspect(const std::string &archive)
{
    std::string out;
    // The program is in single quotes for the shell, so its own strings use double quotes. The
    // doubled backslashes leave \t for Python to turn into tabs. The exit code is not checked
    // here; a failed run shows up as names missing from the map.
    run("/usr/bin/python3 -c 'import sys, zipfile\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(\"%s\\t%d\\t%d\\t%d\" % (i.filename, i.compress_type, i.create_system, i.flag_bits))' "
            + quote(archive),
        &out);
    std::map<std::string, EntryFacts> facts;
    std::istringstream lines(out);
    std::string name;
    EntryFacts f;
    // Reading up to the tab keeps names with blanks in one piece. The numbers stop before the
    // newline, and ignore(1) then takes it away, or it would become the first character of the
    // next name. Should a name occur twice, the later entry's facts replace the earlier ones.
    while (std::getline(lines, name, '\t') && lines >> f.method >> f.host >> f.flags) {
        facts[name] = f;
        lines.ignore(1);
    }
    return facts;
}

std::vector<std::string> names(const std::string &archive)
{
    std::vector<std::string> out;
    // The map hands the names over sorted and without repeats, so expected lists have to be in
    // sorted order, not in archive order.
    for (const auto &[name, facts] : inspect(archive))
        out.push_back(name);
    return out;
}

struct Tree {
    TempDir dir;
    std::string src = dir / "src";
    Tree()
    {
        makeDirs(src + "/sub/deeper");
        makeDirs(src + "/.git");
        makeDirs(src + "/other");
        // The files share the time 1600000000 so that later tests can place a file clearly before
        // it (1500000000) or after it (1700000000).
        writeFile(src + "/a.txt", "a", 1600000000);
        writeFile(src + "/b.log", "b", 1600000000);
        writeFile(src + "/.hidden", "h", 1600000000);
        writeFile(src + "/.git/config", "g", 1600000000);
        writeFile(src + "/sub/c.txt", "c", 1600000000);
        writeFile(src + "/sub/deeper/d.txt", "d", 1600000000);
        // Shares its bare name with the top-level a.txt but has other content, which lets a test
        // see which of the two was stored.
        writeFile(src + "/other/a.txt", "other a", 1600000000);
    }
    AddParams params(const std::vector<std::string> &specs) const
    {
        AddParams p;
        // The path is the same on each call, so a second add from one tree updates the first
        // archive unless the test sets another. It lies beside src, outside what the specs select.
        p.archive = dir / "t.zip";
        p.specs = specs;
        // With dirNames off, entries are stored under their bare file names. Tests that need
        // folders in the names turn it on.
        p.dirNames = false;
        return p;
    }
};

struct SelectCase {
    const char *label;
    std::vector<std::string> specs;  // relative to the tree's root
    bool recurse, hidden, folders, paths;
    std::vector<std::string> stored; // relative to the root when paths are stored
};

class AddSelection : public ::testing::TestWithParam<SelectCase> {};

TEST_P(AddSelection, StoresExactlyTheseNames)
{
    const SelectCase c = GetParam();
    Tree t;
    std::vector<std::string> specs;
    for (const std::string &s : c.specs)
        specs.push_back(t.src + (s.empty() ? "" : "/" + s));
    AddParams p = t.params(specs);
    p.recurse = c.recurse;
    p.hidden = c.hidden;
    p.dirEntries = c.folders;
    p.dirNames = c.paths;
    const LibRun r = LibDriver::instance().add(p);
    EXPECT_EQ(r.problems(), 0) << ::testing::PrintToString(r.problemTexts());
    std::vector<std::string> expected;
    // Stored paths are absolute ones without the leading slash: /tmp/x/src and a.txt give
    // tmp/x/src/a.txt.
    for (const std::string &s : c.stored)
        expected.push_back(c.paths ? t.src.substr(1) + "/" + s : s);
    // names() returns sorted names, so the expected ones must be sorted as well.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(p.archive), expected);
    // Folder entries count in the return value like files: the folder_entries case expects 4, for
    // two folders and two files.
    EXPECT_EQ(r.returned, static_cast<int>(expected.size()));
}

// With hidden off, .hidden is skipped when a wildcard finds it but stored when a spec names it
// outright. A folder given without recurse contributes just the files directly in it, so sub
// yields c.txt and not deeper/d.txt.
INSTANTIATE_TEST_SUITE_P(
    Table, AddSelection,
    ::testing::Values(
        SelectCase { "wildcard_top_only", { "*.txt" }, false, false, false, true, { "a.txt" } },
        SelectCase { "wildcard_recursive", { "*.txt" }, true, false, false, true,
                     { "a.txt", "other/a.txt", "sub/c.txt", "sub/deeper/d.txt" } },
        SelectCase { "star_dot_star", { "*.*" }, false, false, false, true, { "a.txt", "b.log" } },
        SelectCase { "question_mark", { "?.log" }, false, false, false, true, { "b.log" } },
        SelectCase { "hidden_skipped", { "*" }, true, false, false, true,
                     { "a.txt", "b.log", "other/a.txt", "sub/c.txt", "sub/deeper/d.txt" } },
        SelectCase { "hidden_included", { "*" }, true, true, false, true,
                     { ".git/config", ".hidden", "a.txt", "b.log", "other/a.txt", "sub/c.txt", "sub/deeper/d.txt" } },
        SelectCase { "folder_entries", { "sub" }, true, false, true, true, { "sub/", "sub/c.txt", "sub/deeper/", "sub/deeper/d.txt" } },
        SelectCase { "folder_without_recurse", { "sub" }, false, false, false, true, { "sub/c.txt" } },
        SelectCase { "explicit_hidden_file", { ".hidden" }, false, false, false, true, { ".hidden" } },
        SelectCase { "bare_names", { "sub" }, true, false, false, false, { "c.txt", "d.txt" } }),
    [](const auto &info) { return std::string(info.param.label); });

TEST(AddNames, SameStoredNameTwiceIsAnErrorAndTheFirstWins)
{
    Tree t;
    // Both files would be stored as a.txt because dirNames is off. The first spec gets the name,
    // the second is reported, and the extraction below reads "a" and not "other a".
    AddParams p = t.params({ t.src + "/a.txt", t.src + "/other/a.txt" });
    const LibRun r = LibDriver::instance().add(p);
    EXPECT_EQ(r.returned, 1);
    EXPECT_TRUE(r.hasCode(code(EngineError::DuplicateName)));
    TempDir out;
    ExtractParams x;
    x.archive = p.archive;
    x.destination = out.path();
    LibDriver::instance().extract(x);
    EXPECT_EQ(readFile(out / "a.txt"), "a");
}

TEST(AddNames, MissingSourceIsAnErrorAndNoArchiveAppears)
{
    Tree t;
    // A plain name that does not exist and a wildcard that matches nothing are reported
    // separately, which makes two problems.
    AddParams p = t.params({ t.src + "/nothing-here.txt", t.src + "/*.none" });
    const LibRun r = LibDriver::instance().add(p);
    EXPECT_EQ(r.returned, 0);
    EXPECT_EQ(r.problems(), 2);
    EXPECT_EQ(r.protocolProblem(), "");
    EXPECT_FALSE(exists(p.archive));
}

TEST(AddNames, NonAsciiNamesAreFlaggedUtf8AndAsciiNamesAreNot)
{
    Tree t;
    writeFile(t.src + "/caf\xc3\xa9.txt", "x");
    AddParams p = t.params({ t.src + "/caf\xc3\xa9.txt", t.src + "/a.txt" });
    ASSERT_EQ(LibDriver::instance().add(p).returned, 2);
    const auto facts = inspect(p.archive);
    // 0x800 is bit 11, which marks a name as UTF-8. Python decodes unflagged names as code page
    // 437, so without the flag the lookup by the UTF-8 name would already throw.
    EXPECT_EQ(facts.at("caf\xc3\xa9.txt").flags & 0x800, 0x800);
    EXPECT_EQ(facts.at("a.txt").flags & 0x800, 0);
    EXPECT_EQ(facts.at("a.txt").host, 3);
}

TEST(AddNames, ForceDosStoresShortUpperCaseNamesAndHostZero)
{
    Tree t;
    writeFile(t.src + "/Long file name.text", "x");
    AddParams p = t.params({ t.src + "/Long file name.text" });
    p.forceDos = true;
    ASSERT_EQ(LibDriver::instance().add(p).returned, 1);
    const auto facts = inspect(p.archive);
    // The base is cut to eight characters and the extension to three, the blank becomes an
    // underscore and letters go to upper case: "Long fil" and "tex" give LONG_FIL.TEX. The count
    // is asserted first because at() would throw on a missing name.
    ASSERT_EQ(facts.count("LONG_FIL.TEX"), 1u) << ::testing::PrintToString(names(p.archive));
    EXPECT_EQ(facts.at("LONG_FIL.TEX").host, 0);
}

TEST(AddData, IncompressibleDataIsStored)
{
    Tree t;
    writeFile(t.src + "/noise.bin", randomData(200000, 3));
    writeFile(t.src + "/text.txt", sampleData(200000, 3));
    AddParams p = t.params({ t.src + "/noise.bin", t.src + "/text.txt" });
    ASSERT_EQ(LibDriver::instance().add(p).returned, 2);
    const auto facts = inspect(p.archive);
    // Both files have the same size, so it is the content that decides: random bytes are stored
    // (0), compressible text is deflated (8).
    EXPECT_EQ(facts.at("noise.bin").method, 0);
    EXPECT_EQ(facts.at("text.txt").method, 8);
}

struct UpdateCase {
    const char *label;
    bool update, freshen;
    std::string aAfter;   // a.txt's content in the archive afterwards
    bool newAdded;        // new.txt in the archive
    std::string oldAfter; // old.txt (file older than its entry)
};

class AddUpdateModes : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(AddUpdateModes, ReplaceOnlyWhatTheModeAllows)
{
    const UpdateCase c = GetParam();
    Tree t;
    writeFile(t.src + "/old.txt", "old v1", 1600000000);
    // b.log goes into the first archive but is not named in the second add, which makes it the
    // entry that must pass through unchanged.
    AddParams first = t.params({ t.src + "/a.txt", t.src + "/old.txt", t.src + "/b.log" });
    ASSERT_EQ(LibDriver::instance().add(first).returned, 3);
    // Taken before the second add replaces the archive; the byte comparison at the end needs the
    // old contents.
    const std::string before = readFile(first.archive);

    // The entries carry the time 1600000000, so each file's new time puts it on one side or the
    // other of its entry.
    writeFile(t.src + "/a.txt", "a v2", 1700000000);    // newer than its entry
    writeFile(t.src + "/old.txt", "old v2", 1500000000); // older than its entry
    writeFile(t.src + "/new.txt", "new");
    AddParams second = t.params({ t.src + "/a.txt", t.src + "/old.txt", t.src + "/new.txt" });
    second.update = c.update;
    second.freshen = c.freshen;
    const LibRun r = LibDriver::instance().add(second);
    EXPECT_EQ(r.problems(), 0);

    TempDir out;
    ExtractParams x;
    x.archive = second.archive;
    x.destination = out.path();
    LibDriver::instance().extract(x);
    EXPECT_EQ(readFile(out / "a.txt"), c.aAfter);
    EXPECT_EQ(readFile(out / "old.txt"), c.oldAfter);
    EXPECT_EQ(exists(out / "new.txt"), c.newAdded);
    EXPECT_EQ(readFile(out / "b.log"), "b");
    // The untouched entry is copied byte for byte: its local record is in the new file.
    const std::string after = readFile(second.archive);
    // Local records come before the central directory, and neither of the other files contains
    // this text, so the first hit is the name in b.log's local header.
    const size_t at = before.find("b.log");
    ASSERT_NE(at, std::string::npos);
    // A local header has 30 fixed bytes before the name, so the piece starts at the record's first
    // byte and runs ten bytes past the five-letter name. Any header field written anew with
    // another value would make the search fail.
    EXPECT_NE(after.find(before.substr(at - 30, 30 + 5 + 9 + 1)), std::string::npos);
    std::string out7;
    EXPECT_EQ(run("unzip -tq " + quote(second.archive), &out7), 0) << out7;
}

// Plain adding replaces old.txt although the file is older than its entry. Update and freshen both
// leave that entry alone and differ only over new.txt, which freshen does not add.
INSTANTIATE_TEST_SUITE_P(Table, AddUpdateModes,
                         ::testing::Values(UpdateCase { "replace", false, false, "a v2", true, "old v2" },
                                           UpdateCase { "update", true, false, "a v2", true, "old v1" },
                                           UpdateCase { "freshen", false, true, "a v2", false, "old v1" }),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(AddAfterwards, MoveDeletesSourcesOnlyOnceTheArchiveIsInPlace)
{
    Tree t;
    // Only sub is named, so a.txt must survive the move, while both files below sub must be gone.
    AddParams p = t.params({ t.src + "/sub" });
    p.recurse = true;
    p.move = true;
    p.dirNames = true;
    ASSERT_EQ(LibDriver::instance().add(p).returned, 2);
    EXPECT_FALSE(exists(t.src + "/sub/c.txt"));
    EXPECT_FALSE(exists(t.src + "/sub/deeper/d.txt"));
    EXPECT_TRUE(exists(t.src + "/a.txt"));
    std::string out;
    EXPECT_EQ(run("unzip -tq " + quote(p.archive), &out), 0) << out;

    // A cancelled move deletes nothing.
    AddParams q = t.params({ t.src + "/a.txt" });
    q.move = true;
    // The callback answers -1 at index 2 and 0 otherwise, so the add is already under way when it
    // is cancelled.
    LibDriver::instance().add(q, [](const CallbackEvent &, size_t i) { return i == 2 ? -1 : 0; });
    EXPECT_TRUE(exists(t.src + "/a.txt"));
}

TEST(AddAfterwards, ZipTimeGivesTheArchiveItsNewestEntrysTime)
{
    Tree t;
    // Fifty million seconds after a.txt's time but well before the present, so the result can be
    // neither the other entry's time nor the moment the archive was written.
    writeFile(t.src + "/newest.txt", "n", 1650000000);
    AddParams p = t.params({ t.src + "/a.txt", t.src + "/newest.txt" });
    p.zipTime = true;
    ASSERT_EQ(LibDriver::instance().add(p).returned, 2);
    struct stat st {};
    ASSERT_EQ(::stat(p.archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1650000000);
}

TEST(AddExisting, ArchiveThatIsNotAZipIsLeftAlone)
{
    Tree t;
    AddParams p = t.params({ t.src + "/a.txt" });
    // The text is put where the archive would go, so the add meets an existing file it cannot read
    // as a zip. It must report that and leave the same bytes behind.
    writeFile(p.archive, "this is not a zip file at all, and it must survive");
    const LibRun r = LibDriver::instance().add(p);
    EXPECT_EQ(r.returned, 0);
    EXPECT_TRUE(r.hasCode(code(EngineError::NotAnArchive)));
    EXPECT_EQ(readFile(p.archive), "this is not a zip file at all, and it must survive");
    EXPECT_EQ(r.protocolProblem(), "");
}

// Extraction options against one archive: a.txt, sub/c.txt, sub/deeper/d.txt.
struct ExtractFixture {
    // t is declared first because the archive's path is taken from its folder.
    Tree t;
    std::string archive = t.dir / "x.zip";
    ExtractFixture()
    {
        AddParams p = t.params({ t.src + "/a.txt", t.src + "/sub" });
        p.archive = archive;
        p.recurse = true;
        p.dirNames = true;
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(LibDriver::instance().add(p).returned, 3);
    }
    // The name an entry has in this archive: the full source path without its leading slash. Specs
    // for extraction must use this form.
    std::string stored(const std::string &name) const { return t.src.substr(1) + "/" + name; }
};

TEST(ExtractOptions, FlatPutsEveryFileInTheDestination)
{
    ExtractFixture f;
    TempDir out;
    ExtractParams x;
    x.archive = f.archive;
    x.destination = out.path();
    // The entries are stored with their folders, so the flat result is due to this option. Their
    // bare names a.txt, c.txt and d.txt differ, so none collides with another.
    x.dirNames = false;
    EXPECT_EQ(LibDriver::instance().extract(x).returned, 3);
    EXPECT_EQ(listTree(out.path()), (std::vector<std::string> { "a.txt", "c.txt", "d.txt" }));
}

TEST(ExtractOptions, SpecsSelectEntriesAndAnUnmatchedSpecIsAnError)
{
    ExtractFixture f;
    TempDir out;
    ExtractParams x;
    x.archive = f.archive;
    x.destination = out.path();
    x.dirNames = false;
    x.specs = { f.stored("sub/*"), "no/such/entry" };
    const LibRun r = LibDriver::instance().extract(x);
    EXPECT_EQ(r.returned, 2);
    EXPECT_TRUE(r.hasCode(code(EngineError::NoEntriesMatched)));
    EXPECT_EQ(listTree(out.path()), (std::vector<std::string> { "c.txt", "d.txt" }));
    EXPECT_EQ(r.protocolProblem(), "");
}

struct ExistingCase {
    const char *label;
    bool overwrite, update, freshen;
    int64_t existingTime;       // of the file already in the destination
    std::string after;          // its content afterwards
    bool othersCreated;         // files that did not exist before
    bool keptMessage;           // an informational (code 0) message about the kept file
};

class ExtractOverExisting : public ::testing::TestWithParam<ExistingCase> {};

TEST_P(ExtractOverExisting, FollowsThePolicy)
{
    const ExistingCase c = GetParam();
    ExtractFixture f;
    TempDir out;
    ExtractParams x;
    x.archive = f.archive;
    x.destination = out.path();
    x.dirNames = false;
    x.overwrite = c.overwrite;
    x.update = c.update;
    x.freshen = c.freshen;
    // The file has to lie where the flat extraction would put the entry, so that the two meet.
    writeFile(out / "a.txt", "mine", c.existingTime);
    const LibRun r = LibDriver::instance().extract(x);
    EXPECT_EQ(r.problems(), 0) << ::testing::PrintToString(r.problemTexts());
    EXPECT_EQ(readFile(out / "a.txt"), c.after);
    EXPECT_EQ(exists(out / "c.txt"), c.othersCreated);
    if (!c.othersCreated) {
        EXPECT_EQ(listTree(out.path()), std::vector<std::string> { "a.txt" }) << "freshening makes nothing new";
    }
    // The message counts as given when an event with action 4 and code 0 names a.txt. Only the
    // plain keep case expects it; update and freshen pass over a newer file without one.
    bool kept = false;
    for (const CallbackEvent &e : r.events)
        kept = kept || (e.action == 4 && e.code == 0 && e.text.find("a.txt") != std::string::npos);
    EXPECT_EQ(kept, c.keptMessage);
}

// The entry's time is 1600000000, so 1500000000 makes the existing file older and 1700000000
// newer. The keep and overwrite cases use the age that would speak for the opposite result, which
// shows that age plays no part in them.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtractOverExisting,
    ::testing::Values(ExistingCase { "keep", false, false, false, 1500000000, "mine", true, true },
                      ExistingCase { "overwrite", true, false, false, 1700000000, "a", true, false },
                      ExistingCase { "update_older", false, true, false, 1500000000, "a", true, false },
                      ExistingCase { "update_newer", false, true, false, 1700000000, "mine", true, false },
                      ExistingCase { "freshen_older", false, false, true, 1500000000, "a", false, false },
                      ExistingCase { "freshen_newer", false, false, true, 1700000000, "mine", false, false }),
    [](const auto &info) { return std::string(info.param.label); });

TEST(ExtractOptions, RestoresPermissionBitsAndTimes)
{
    Tree t;
    // The mode is set after writing, and chmod leaves the modification time alone, so both can be
    // checked on the same file.
    writeFile(t.src + "/private.key", "k", 1234567890);
    ::chmod((t.src + "/private.key").c_str(), 0600);
    writeFile(t.src + "/run.sh", "#!/bin/sh\n", 1234567890);
    ::chmod((t.src + "/run.sh").c_str(), 0755);
    AddParams p = t.params({ t.src + "/private.key", t.src + "/run.sh" });
    ASSERT_EQ(LibDriver::instance().add(p).returned, 2);
    TempDir out;
    ExtractParams x;
    x.archive = p.archive;
    x.destination = out.path();
    ASSERT_EQ(LibDriver::instance().extract(x).returned, 2);
    struct stat st {};
    ASSERT_EQ(::stat((out / "private.key").c_str(), &st), 0);
    // The mask 07777 drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    ASSERT_EQ(::stat((out / "run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(ExtractOptions, TestWritesNothingAndCountsEveryEntry)
{
    ExtractFixture f;
    TempDir out;
    ExtractParams x;
    x.archive = f.archive;
    x.destination = out.path();
    // A destination is still given, so the empty folder at the end shows that testing does not
    // write there.
    x.test = true;
    const LibRun r = LibDriver::instance().extract(x);
    EXPECT_EQ(r.returned, 3);
    EXPECT_EQ(r.problems(), 0);
    EXPECT_TRUE(listTree(out.path()).empty());
}

} // namespace

namespace {

TEST(AddExisting, ArchiveReachedThroughALinkIsUpdatedWhereItIs)
{
    Tree t;
    AddParams p = t.params({ t.src + "/a.txt" });
    ASSERT_EQ(LibDriver::instance().add(p).returned, 1);
    const std::string link = t.dir / "link.zip";
    ASSERT_EQ(::symlink(p.archive.c_str(), link.c_str()), 0);
    AddParams q = t.params({ t.src + "/b.log" });
    q.archive = link;
    ASSERT_EQ(LibDriver::instance().add(q).returned, 1);
    // Had the new archive been renamed over the link's own path, the link would now be a regular
    // file and the real archive would still hold just a.txt.
    EXPECT_TRUE(isSymlink(link));
    EXPECT_EQ(names(p.archive), (std::vector<std::string> { "a.txt", "b.log" }));
}

TEST(ExtractOptions, FreshenCreatesNoFolders)
{
    ExtractFixture f;
    TempDir out;
    ExtractParams x;
    x.archive = f.archive;
    x.destination = out.path();
    // The stored names contain folders and the destination is empty, so there is nothing to
    // freshen. Folders made before that is decided would show up in the listing.
    x.freshen = true;
    const LibRun r = LibDriver::instance().extract(x);
    EXPECT_EQ(r.problems(), 0);
    EXPECT_TRUE(listTree(out.path()).empty());
}

} // namespace

namespace {

TEST(AddExisting, FileThatCannotBeReadKeepsTheEntryItWasToReplace)
{
    Tree t;
    AddParams p = t.params({ t.src + "/a.txt" });
    ASSERT_EQ(LibDriver::instance().add(p).returned, 1);
    writeFile(t.src + "/a.txt", "a v2");
    AddParams q = t.params({ t.src + "/a.txt", t.src + "/b.log" });
    const std::string gone = t.src + "/a.txt";
    // The file disappears after it was found and before it is read.
    const LibRun r = LibDriver::instance().add(q, [&](const CallbackEvent &, size_t i) {
        if (i == 0)
            ::unlink(gone.c_str());
        return 0;
    });
    // Only b.log counts as added. The old a.txt entry is kept and not counted, yet extraction
    // below finds two entries, with a.txt still holding its first content.
    EXPECT_EQ(r.returned, 1);
    EXPECT_TRUE(r.hasCode(code(EngineError::SourceOpenFailed)));
    TempDir out;
    ExtractParams x;
    x.archive = q.archive;
    x.destination = out.path();
    EXPECT_EQ(LibDriver::instance().extract(x).returned, 2);
    EXPECT_EQ(readFile(out / "a.txt"), "a");
    EXPECT_EQ(readFile(out / "b.log"), "b");
}

} // namespace

namespace {

// Sets the process's umask for one test and puts the previous one back.
class ScopedUmask {
public:
    // umask returns the mask it replaces, so setting the new one and saving the old one is a
    // single call. The destructor also runs when an ASSERT leaves the test early, so the mask does
    // not leak into later tests.
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }
    // A copy would put the mask back a second time, possibly while another one is meant to be in
    // force.
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_previous = 022;
};

// Permission bits, or 0xffff when the file is missing.
mode_t modeOf(const std::string &path)
{
    struct stat st {};
    // lstat reports a symbolic link's own mode and not its target's. 0xffff has bits above 07777,
    // so a missing file cannot equal a real mode.
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xffff;
}

class CreationModes : public ::testing::TestWithParam<mode_t> {};

// The libraries must apply the umask the program has, without changing it, and
// only where nothing else decides the mode.
TEST_P(CreationModes, OnlyWhatStoresNoModeFollowsTheUmask)
{
    const mode_t mask = GetParam();
    Tree t;
    // The modes are chosen so that a umask wrongly applied shows: 022 would turn 0664 into 0644,
    // and 077 would turn 0755 into 0700. 0444 adds a read-only file that the second round has to
    // replace.
    const std::vector<std::pair<std::string, mode_t>> stored { { "run.sh", 0755 }, { "private.key", 0600 },
                                                               { "shared.txt", 0664 }, { "locked.txt", 0444 } };
    std::vector<std::string> sources;
    for (const auto &[name, mode] : stored) {
        writeFile(t.src + "/" + name, name);
        ASSERT_EQ(::chmod((t.src + "/" + name).c_str(), mode), 0);
        sources.push_back(t.src + "/" + name);
    }
    ASSERT_EQ(::chmod((t.src + "/sub").c_str(), 0750), 0);
    const ScopedUmask scoped(mask);
    LibDriver &lib = LibDriver::instance();

    // A new archive is created like any new file; an updated one keeps its mode.
    const AddParams unixAdd = t.params(sources);
    ASSERT_EQ(lib.add(unixAdd).returned, 4);
    // Gives 0600 under mask 077 and 0644 under 022.
    EXPECT_EQ(modeOf(unixAdd.archive), 0666 & ~mask);
    AddParams dosAdd = t.params({ t.src + "/a.txt" });
    dosAdd.archive = t.dir / "dos.zip";
    dosAdd.forceDos = true;
    ASSERT_EQ(lib.add(dosAdd).returned, 1);
    // 0640 is neither of the modes a new file would get under the two masks, so an update that
    // forgets the old archive's mode is noticed.
    ASSERT_EQ(::chmod(dosAdd.archive.c_str(), 0640), 0);
    dosAdd.specs = { t.src + "/b.log" };
    ASSERT_EQ(lib.add(dosAdd).returned, 1);
    EXPECT_EQ(modeOf(dosAdd.archive), 0640u);
    // umask cannot be read without being set, so the same mask is set again and the returned value
    // compared.
    EXPECT_EQ(::umask(mask), mask) << "a library changed the umask";

    // A stored mode comes back whatever the mask, for a new file and for one
    // replacing another; a DOS entry has none, so the mask applies.
    TempDir out;
    // Both rounds use one destination: the first finds it empty, the second finds the files the
    // first one left. The order of the two values matters.
    for (const bool replacing : { false, true }) {
        SCOPED_TRACE(replacing ? "replacing" : "new");
        ExtractParams x;
        x.archive = unixAdd.archive;
        x.destination = out.path();
        x.overwrite = true;
        ASSERT_EQ(lib.extract(x).returned, 4);
        for (const auto &[name, mode] : stored)
            EXPECT_EQ(modeOf(out / name), mode) << name;
        x.archive = dosAdd.archive;
        ASSERT_EQ(lib.extract(x).returned, 2);
        // forceDos stored the names in upper case, so the files do not meet a.txt or b.log.
        EXPECT_EQ(modeOf(out / "A.TXT"), 0666 & ~mask);
        EXPECT_EQ(modeOf(out / "B.LOG"), 0666 & ~mask);
    }

    // A folder entry keeps its stored mode; a folder made only for a path gets
    // 0777 less the mask.
    AddParams folders = t.params({ t.src + "/sub" });
    folders.archive = t.dir / "folders.zip";
    folders.dirNames = true;
    folders.dirEntries = true;
    // Without recurse the two entries are the folder sub and the file c.txt in it.
    ASSERT_EQ(lib.add(folders).returned, 2);
    TempDir tree;
    ExtractParams x;
    x.archive = folders.archive;
    x.destination = tree.path();
    ASSERT_EQ(lib.extract(x).returned, 2);
    // sub has an entry of its own with 0750, which mask 077 would cut to 0700. Its parent src has
    // none and is made for the path alone, so it gets 0700 under 077 and 0755 under 022.
    EXPECT_EQ(modeOf(tree / (t.src.substr(1) + "/sub")), 0750u);
    EXPECT_EQ(modeOf(tree / t.src.substr(1)), 0777 & ~mask);
    EXPECT_EQ(::umask(mask), mask) << "a library changed the umask";
}

// Under 077 and 022 the expected modes for new files and folders differ, so a mode fixed in a
// library cannot satisfy both runs.
INSTANTIATE_TEST_SUITE_P(Umask, CreationModes, ::testing::Values(mode_t { 077 }, mode_t { 022 }),
                         [](const auto &info) { return info.param == 077 ? "umask077" : "umask022"; });

} // namespace
