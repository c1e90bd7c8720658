#include "storage/PresetSet.h"

#include "StorageFixture.h"

#include <algorithm>
#include <random>

namespace {

using quorvane::NaturalLess;
using quorvane::PresetSetNames;
using quorvane::PresetStep;
using quorvane::SteppedPreset;

TEST(NaturalOrder, NumbersByValueLettersInAnyCase) {
    const std::vector<std::string> ordered = {
        "01 intro.qv", "1 intro.qv", "2 verse.qv", "10 outro.qv", "a.qv",
        "B.qv",        "intro.qv",   "Intro 2.qv", "intro 10.qv", "song 9b.qv",
        "Song 10.qv",  "song02.qv",  "song2.qv",   "song2a.qv",   "z.qv",
        "\xC3\x84.qv", // a letter beyond ASCII comes by its bytes, after the ASCII ones
    };
    std::vector<std::string> names = ordered;
    std::mt19937 random(27);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(names.begin(), names.end(), random);
        std::sort(names.begin(), names.end(), NaturalLess);
        ASSERT_EQ(names, ordered);
    }
    // A strict order: no name before itself, and names differing only in case are apart.
    EXPECT_FALSE(NaturalLess("a.qv", "a.qv"));
    EXPECT_NE(NaturalLess("A.qv", "a.qv"), NaturalLess("a.qv", "A.qv"));
    EXPECT_TRUE(NaturalLess("99999999999999999999 a.qv", "100000000000000000000 a.qv"));
}

class PresetSetTest : public StorageTest {
protected:
    void Touch(const std::string& name) { WriteFile(dir / name, "[Button0]\nActive=1\n"); }
    std::optional<std::string> Step(const std::string& from, PresetStep step) {
        return SteppedPreset(dir / from, step, files);
    }
};

// What counts: regular files and links to them, named *.qv in any case, not hidden.
TEST_F(PresetSetTest, TheSetIsThePresetFilesOfTheFolderInNaturalOrder) {
    for (const char* name : {"10 outro.qv", "2 verse.qv", "1 Intro.QV", ".hidden.qv", "notes.txt",
                             "qv", ".qv", ".live.qv.123-1-4.tmp", "3 chorus.qv.bak"})
        Touch(name);
    ASSERT_EQ(::mkdir((dir / "4 folder.qv").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((dir / "2 verse.qv").c_str(), (dir / "5 link.qv").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "missing").c_str(), (dir / "6 dangling.qv").c_str()), 0);
    const std::vector<std::string> set = {"1 Intro.QV", "2 verse.qv", "5 link.qv", "10 outro.qv"};
    EXPECT_EQ(PresetSetNames(dir / "2 verse.qv", files), set);
    // The current preset need not be there, nor be one of them.
    EXPECT_EQ(PresetSetNames(dir / "notes.txt", files), set);
    EXPECT_EQ(PresetSetNames(dir / "gone.qv", files), set);
}

TEST_F(PresetSetTest, AStepMovesOneFileAndStopsAtEitherEnd) {
    for (const char* name : {"1 intro.qv", "2 verse.qv", "10 outro.qv"})
        Touch(name);
    const struct {
        const char* from;
        PresetStep step;
        std::optional<std::string> to;
    } cases[] = {
        {"1 intro.qv", PresetStep::Next, "2 verse.qv"},
        {"2 verse.qv", PresetStep::Next, "10 outro.qv"},
        {"10 outro.qv", PresetStep::Next, std::nullopt},
        {"10 outro.qv", PresetStep::Previous, "2 verse.qv"},
        {"2 verse.qv", PresetStep::Previous, "1 intro.qv"},
        {"1 intro.qv", PresetStep::Previous, std::nullopt},
        // A preset that is not in the folder (removed, or never saved) stands where its name
        // sorts.
        {"5 bridge.qv", PresetStep::Next, "10 outro.qv"},
        {"5 bridge.qv", PresetStep::Previous, "2 verse.qv"},
        {"0 soundcheck.qv", PresetStep::Previous, std::nullopt},
        {"99 encore.qv", PresetStep::Next, std::nullopt},
        {"2 verse.qv", PresetStep::None, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.step == PresetStep::Next ? " next" : " previous"));
        const auto to = Step(c.from, c.step);
        EXPECT_EQ(to, c.to ? std::optional<std::string>(dir / *c.to) : std::nullopt);
    }
    EXPECT_EQ(SteppedPreset("", PresetStep::Next, files), std::nullopt);
}

// The listing goes through FileOps: a folder that cannot be listed holds no set and is told; a
// missing one is not. A path without a folder is listed in the working directory, and a step
// from it keeps it without one.
TEST_F(PresetSetTest, TheListingGoesThroughFileOps) {
    RecordEvents();
    std::vector<std::string> listed;
    int error = 0;
    files.ListDirectory = [&](const char* folder, std::vector<std::string>& names) {
        listed.emplace_back(folder);
        if (error != 0) {
            errno = error;
            return -1;
        }
        names = {"b.qv", "a.qv", "c.qv"};
        return 0;
    };
    files.Stat = [](const char*, struct stat* status) {
        *status = {};
        status->st_mode = S_IFREG | 0644;
        return 0;
    };
    EXPECT_EQ(SteppedPreset("a.qv", PresetStep::Next, files), "b.qv");
    EXPECT_EQ(SteppedPreset("/sets/c.qv", PresetStep::Previous, files), "/sets/b.qv");
    EXPECT_EQ(listed, (std::vector<std::string>{".", "/sets/"}));

    error = ENOENT;
    EXPECT_EQ(SteppedPreset("/gone/a.qv", PresetStep::Next, files), std::nullopt);
    EXPECT_TRUE(events.empty());
    error = EACCES;
    EXPECT_EQ(PresetSetNames("/locked/a.qv", files), std::vector<std::string>{});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, quorvane::FileEvent::Kind::ListFailed);
    EXPECT_EQ(events[0].path, "/locked/");
    EXPECT_EQ(events[0].cause,
              (quorvane::FileCause{quorvane::FileProblem::Unreadable, EACCES, "opendir"}));
}

} // namespace
