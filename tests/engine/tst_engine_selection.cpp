// Which entries a list of specifications picks: plain names through the index
// and wildcards through the matcher, by the same rules of case and separators.

#include "CentralDirectory.h"
#include "EntrySelection.h"
#include "MemorySource.h"
#include "TestZipWriter.h"

#include <gtest/gtest.h>

using namespace qvzip::engine;
using namespace qvzip;

namespace {

// The numbers in chosen are positions in the archive the test builds, counted from 0 in stored
// order: 0 is a/, 1 and 3 are the two a/x.txt, 2 is A/x.txt and 4 is b\c.txt. Both lists are
// compared with their order.
struct SelectCase {
    const char *label;
    std::vector<std::string> specs;
    std::vector<size_t> chosen;
    std::vector<std::string> unmatched;
};

class Selecting : public ::testing::TestWithParam<SelectCase> {};

testzip::Entry entry(const std::string &name)
{
    testzip::Entry e;
    e.name = name;
    // A name ending in a slash is a folder and gets no content; a file holds its own name. The
    // name must not be empty, since back() needs a last character.
    e.content = name.back() == '/' ? "" : name;
    return e;
}

TEST_P(Selecting, PicksAsTheMatcherWould)
{
    const SelectCase &c = GetParam();
    // A folder, a name twice, names differing in case only, and a Unix name
    // holding a backslash.
    const std::string bytes = testzip::build(
        { entry("a/"), entry("a/x.txt"), entry("A/x.txt"), entry("a/x.txt"), entry("b\\c.txt") });
    MemorySource source(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    CentralDirectory directory;
    ASSERT_EQ(directory.read(source), EngineError::None);

    // The empty second argument means there is no caller to ask. select() still returns true when
    // a specification matches nothing; such a one turns up in unmatched() instead.
    EntrySelection selection(directory, {});
    ASSERT_TRUE(selection.select(c.specs));
    EXPECT_EQ(selection.chosen(), c.chosen);
    EXPECT_EQ(selection.unmatched(), c.unmatched);
}

// In plain_and_wildcard_each_once the plain name gives 1 and 3 and the wildcard, whose star also
// crosses the slash, gives 1, 2 and 3. The result is 1, 2, 3: each entry once, in archive order.
INSTANTIATE_TEST_SUITE_P(
    Table, Selecting,
    ::testing::Values(SelectCase { "folder_without_its_slash", { "a" }, { 0 }, {} },
                      SelectCase { "folder_with_its_slash", { "a/" }, { 0 }, {} },
                      SelectCase { "one_name_twice_stored", { "a/x.txt" }, { 1, 3 }, {} },
                      SelectCase { "case_as_stored", { "a/X.txt", "A/x.txt" }, { 2 }, { "a/X.txt" } },
                      SelectCase { "plain_and_wildcard_each_once", { "a/x.txt", "*x.txt" }, { 1, 2, 3 }, {} },
                      SelectCase { "unmatched_in_given_order", { "z", "a/", "y" }, { 0 }, { "z", "y" } },
                      SelectCase { "backslash_belongs_to_the_name", { "b\\c.txt", "b/c.txt" }, { 4 }, { "b/c.txt" } }),
    [](const auto &info) { return std::string(info.param.label); });

// The caller is asked between steps and its "stop" ends the selection with
// nothing chosen.
TEST(Selecting, AsksTheCallerAndStops)
{
    std::vector<testzip::Entry> entries;
    std::vector<std::string> specs;
    for (int i = 0; i < 9000; ++i) {
        // The names f0 to f8999 all differ and each is also a specification, so 9000 entries must
        // be chosen.
        entries.push_back(entry("f" + std::to_string(i)));
        specs.push_back(entries.back().name);
    }
    const std::string bytes = testzip::build(entries);
    MemorySource source(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    CentralDirectory directory;
    ASSERT_EQ(directory.read(source), EngineError::None);

    std::vector<std::pair<uint64_t, uint64_t>> asked;
    EntrySelection all(directory, [&](uint64_t done, uint64_t total) {
        asked.emplace_back(done, total);
        return true;
    });
    ASSERT_TRUE(all.select(specs));
    EXPECT_EQ(all.chosen().size(), 9000u);
    ASSERT_EQ(asked.size(), 2u);
    // The first question comes with 4095 of 9000 done. 9000 holds two whole runs of 4096 and no
    // third, which fits the two questions counted above.
    EXPECT_EQ(asked[0], std::make_pair(uint64_t(4095), uint64_t(9000)));

    int questions = 0;
    // The count is already 1 at the first question, so 1 < 1 says stop at once. That it is still 1
    // afterwards shows that nobody is asked again after a stop.
    EntrySelection stopped(directory, [&](uint64_t, uint64_t) { return ++questions < 1; });
    EXPECT_FALSE(stopped.select(specs));
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(stopped.chosen().empty());
    EXPECT_TRUE(stopped.unmatched().empty());
}

} // namespace
