#include "StorageFixture.h"
#include "storage/IniFile.h"

#include <random>
#include <sys/stat.h>

namespace {

using quorvane::Assignment;

// A slot as the map holds it, written as {channel, kind ("Message"), data1 ("Par1"), data2
// ("Par2"), status, active}, the status byte spelt out: 0x80 Note Off, 0x90 Note On, 0xB0
// Controller (kind 2), 0xA0 Poly Pressure (kind 3), 0xC0 Program, 0x00 for a kind above 4, plus
// the channel.
struct Slot {
    std::uint8_t channel, kind, data1, data2, status, active;
};
constexpr Slot kDefaultSlot{0, 0, 0, 0, 0x80, 0};

Slot SlotOf(const quorvane::AssignmentMap& map, std::size_t index) {
    const Assignment& a = map.At(index);
    return {a.channel, a.kind, a.data1, a.data2, map.Status(index), a.active};
}

class PresetTest : public StorageTest {
protected:
    void ExpectSlot(std::size_t index, const Slot& want) const {
        const Slot got = SlotOf(map, index);
        SCOPED_TRACE("slot " + std::to_string(index));
        EXPECT_EQ(got.active, want.active);
        EXPECT_EQ(got.channel, want.channel);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.data1, want.data1);
        EXPECT_EQ(got.data2, want.data2);
        EXPECT_EQ(got.status, want.status);
    }
    void FillMap() {
        for (std::size_t n = 0; n < quorvane::kAssignmentCount; ++n)
            map.Set(n, {static_cast<std::uint8_t>(n), 1, 77, 88, 1});
    }

    std::string path = dir / "live.qv";
};

TEST_F(PresetTest, WindowsWrittenFileLoads) {
    FillMap(); // every field must be replaced, not left from before
    Load(QUORVANE_STORAGE_TEST_DATA "/windows-preset.qv");
    ExpectSlot(0, Slot{0, 1, 60, 100, 0x90, 1});
    ExpectSlot(1, Slot{9, 1, 36, 127, 0x99, 1});
    ExpectSlot(2, Slot{15, 4, 5, 0, 0xCF, 1});
    ExpectSlot(3, Slot{2, 2, 64, 127, 0xB2, 0});
    ExpectSlot(14, Slot{0, 3, 44, 255, 0xA0, 1});
    for (std::size_t n = 4; n < 14; ++n)
        ExpectSlot(n, kDefaultSlot);
}

// Files that the Windows profile API reads as given here: a value in single quotes; a value
// followed by a form feed or by a Ctrl-Z (the old end-of-file mark); lines ended by a CR alone
// among CR LF ones, with an empty value before two of them; names and values wrapped in every
// blank C's isspace knows and Ctrl-Z. A save over each keeps what it loads.
TEST_F(PresetTest, WindowsQuotesAndEndOfFileMarkLoad) {
    const struct {
        const char* file;
        Slot slot0;
    } cases[] = {
        {"windows-single-quotes.qv", {9, 1, 12, 100, 0x99, 1}},
        {"windows-eof-mark.qv", {2, 144, 60, 100, 0x02, 1}},
        {"windows-lone-cr.qv", {3, 1, 0, 100, 0x93, 1}},
        {"windows-blanks.qv", {9, 1, 36, 0, 0x99, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string fixture = std::string(QUORVANE_STORAGE_TEST_DATA "/") + c.file;
        FillMap();
        Load(fixture);
        ExpectSlot(0, c.slot0);
        ExpectSlot(1, kDefaultSlot);

        WriteFile(path, ReadFile(fixture));
        Save(path);
        FillMap();
        Load(path);
        ExpectSlot(0, c.slot0);
    }
}

// A preset that a Windows editor saved as UTF-16 with a byte-order mark, in either byte order,
// with non-ASCII text in a comment and a value. It loads; a save that changes nothing gives
// back the same bytes, and one that changes a value keeps the whole file UTF-16.
TEST_F(PresetTest, Utf16FileLoadsAndIsSavedInItsEncoding) {
    for (const bool bigEndian : {false, true}) {
        const std::string fixture = std::string(QUORVANE_STORAGE_TEST_DATA) +
                                    (bigEndian ? "/windows-utf16be.qv" : "/windows-utf16le.qv");
        SCOPED_TRACE(fixture);
        const std::string original = ReadFile(fixture);
        WriteFile(path, original);
        FillMap();
        Load(path);
        ExpectSlot(0, {0, 1, 60, 100, 0x90, 1});
        ExpectSlot(1, {9, 1, 36, 127, 0x99, 1});
        ExpectSlot(2, {15, 4, 5, 0, 0xCF, 1});
        ExpectSlot(3, kDefaultSlot);
        // Held as UTF-8 in memory: "Café 🎸".
        EXPECT_EQ(quorvane::IniFile(path, files).ReadString("Setlist", "Song", ""),
                  "Caf\xC3\xA9 \xF0\x9F\x8E\xB8");

        Save(path);
        EXPECT_EQ(ReadFile(path), original);

        Assignment edited = map.At(0);
        edited.data1 = 61;
        map.Set(0, edited);
        Save(path);
        std::string changed = original;
        const std::string before = Utf16Bytes(u"Par1=60", bigEndian);
        changed.replace(changed.find(before), before.size(), Utf16Bytes(u"Par1=61", bigEndian));
        EXPECT_EQ(ReadFile(path), changed);
    }
}

TEST_F(PresetTest, SavingOverWindowsFileKeepsItsLayout) {
    const std::string original = ReadFile(QUORVANE_STORAGE_TEST_DATA "/windows-preset.qv");
    WriteFile(path, original);
    Load(path);
    const auto loaded = map;
    Save(path);

    const std::string saved = ReadFile(path);
    EXPECT_TRUE(saved.starts_with("\xEF\xBB\xBF; Quorvane preset, edited by hand in Notepad\r\n"));
    for (const char* kept : {"\r\n[ button1 ]\r\n  active = 1 \r\nCHANNEL\t=\t9\r\n",
                             "\r\n; program change on channel 16\r\n[BUTTON2]\r\nActive=1\r\n",
                             "\r\n[Setlist]\r\nSong=Intro\r\n",
                             "\r\n[Button14]\r\nActive=1\r\nChannel=0\r\nPar1=44\r\nPar2=255\r\n"
                             "Message=3\r\n"})
        EXPECT_NE(saved.find(kept), std::string::npos) << kept;
    for (std::size_t lf = saved.find('\n'); lf != std::string::npos; lf = saved.find('\n', lf + 1))
        ASSERT_EQ(saved[lf - 1], '\r') << "LF line end at " << lf;

    map = {};
    Load(path);
    for (std::size_t n = 0; n < quorvane::kAssignmentCount; ++n)
        ExpectSlot(n, SlotOf(loaded, n));
}

TEST_F(PresetTest, NewFileHoldsFifteenSectionsInOrder) {
    map.Set(0, Assignment{0, 1, 60, 100, 1});
    Save(path);
    std::string want = "[Button0]\nActive=1\nChannel=0\nPar1=60\nPar2=100\nMessage=1\n";
    for (int n = 1; n < 15; ++n)
        want +=
            "[Button" + std::to_string(n) + "]\nActive=0\nChannel=0\nPar1=0\nPar2=0\nMessage=0\n";
    EXPECT_EQ(ReadFile(path), want);
}

TEST_F(PresetTest, RoundTripKeepsEveryByteOfEveryField) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    // Out-of-range values, written as unsigned bytes; kind 255 has no status base.
    map.Set(0, {255, 255, 255, 255, 1});
    // The status a load gives each kind 0 to 5 on channel 0.
    constexpr std::uint8_t kStatusBase[] = {0x80, 0x90, 0xB0, 0xA0, 0xC0, 0x00};
    for (std::size_t n = 1; n < quorvane::kAssignmentCount; ++n) {
        const auto channel = static_cast<std::uint8_t>(byte(random));
        const auto kind = static_cast<std::uint8_t>(n % 6);
        map.Set(n, {channel, kind, static_cast<std::uint8_t>(byte(random)),
                    static_cast<std::uint8_t>(byte(random)),
                    static_cast<std::uint8_t>(n % 3 ? 1 : 0)});
        ASSERT_EQ(map.Status(n), static_cast<std::uint8_t>(kStatusBase[kind] + channel));
    }
    Assignment on = map.At(5);
    on.active = 7; // any non-zero is on; it comes back as 1
    map.Set(5, on);
    const auto saved = map;
    Save(path);
    EXPECT_NE(ReadFile(path).find("[Button0]\nActive=1\nChannel=255\nPar1=255\nPar2=255\n"
                                  "Message=255\n"),
              std::string::npos);

    map = {};
    Load(path);
    for (std::size_t n = 0; n < quorvane::kAssignmentCount; ++n) {
        Slot want = SlotOf(saved, n);
        want.active = want.active ? 1 : 0;
        ExpectSlot(n, want);
    }
}

// Seed presets as the program writes them, with a comment and a section of the user's: a save
// that changed nothing gives back every byte. Without release values the file is one older
// versions wrote and read; with them, each "Release" comes back where it was.
TEST_F(PresetTest, SeedPresetsRoundTripByteForByte) {
    const struct {
        const char* file;
        std::vector<std::pair<std::size_t, std::uint8_t>> releases;
    } cases[] = {
        {"live-set.qv", {}},
        {"live-set-release.qv", {{0, 0}, {4, 0}, {6, 64}, {14, 127}}},
        {"live-set-modes.qv", {{0, 0}, {2, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string original = ReadFile(std::string(QUORVANE_STORAGE_TEST_DATA "/") + c.file);
        WriteFile(path, original);
        Load(path);
        for (std::size_t n = 0; n < quorvane::kAssignmentCount; ++n) {
            std::optional<std::uint8_t> want;
            for (const auto& [slot, value] : c.releases)
                if (slot == n)
                    want = value;
            EXPECT_EQ(map.At(n).release, want) << "slot " << n;
        }
        ExpectSlot(0, {0, 2, 64, 127, 0xB0, 1});
        Save(path);
        EXPECT_EQ(ReadFile(path), original);
    }
}

// Toggles, holds and steps as the program writes them: every key after the five, and a step
// button written as one that sends nothing.
TEST_F(PresetTest, ModesOfTheSeedPresetAreRead) {
    Load(QUORVANE_STORAGE_TEST_DATA "/live-set-modes.qv");
    using quorvane::PresetStep;
    const struct {
        std::size_t slot;
        bool toggle;
        std::optional<std::uint8_t> hold;
        PresetStep step;
    } want[] = {
        {0, false, {}, PresetStep::None}, {1, true, {}, PresetStep::None},
        {2, true, {}, PresetStep::None},  {3, false, 0, PresetStep::None},
        {4, false, {}, PresetStep::Next}, {5, false, {}, PresetStep::Previous},
        {6, false, 4, PresetStep::None},  {7, false, 1, PresetStep::None},
        {8, false, {}, PresetStep::None},
    };
    for (const auto& w : want) {
        SCOPED_TRACE("slot " + std::to_string(w.slot));
        EXPECT_EQ(map.At(w.slot).toggle, w.toggle);
        EXPECT_EQ(map.At(w.slot).hold, w.hold);
        EXPECT_EQ(map.At(w.slot).step, w.step);
    }
    EXPECT_EQ(map.At(4).active, 0);
}

// The keys of the press modes are taken whole or not at all, by the integer rule: a value out
// of range, no number, a hold to the button itself and a step on a button that sends its
// message are absent, never a value cut to a near one. Slot 0 is button 1.
TEST_F(PresetTest, ModeKeysWithBadValuesAreAbsent) {
    using quorvane::PresetStep;
    const struct {
        const char* text;
        bool toggle;
        std::optional<std::uint8_t> hold;
        PresetStep step;
    } cases[] = {
        {"Active=1\nToggle=1", true, {}, PresetStep::None},
        {"Active=1\ntoggle=0x1", true, {}, PresetStep::None},
        {"Active=1\nToggle=0", false, {}, PresetStep::None},
        {"Active=1\nToggle=2", false, {}, PresetStep::None},
        {"Active=1\nToggle=257", false, {}, PresetStep::None},
        {"Active=1\nToggle=yes", false, {}, PresetStep::None},
        {"Active=1\nToggle=", false, {}, PresetStep::None},
        {"Active=1\nHold=2", false, 1, PresetStep::None},
        {"Active=1\nHOLD= 15", false, 14, PresetStep::None},
        {"Active=0\nHold=$F", false, 14, PresetStep::None},
        {"Active=1\nHold=1", false, {}, PresetStep::None},
        {"Active=1\nHold=0", false, {}, PresetStep::None},
        {"Active=1\nHold=16", false, {}, PresetStep::None},
        {"Active=1\nHold=258", false, {}, PresetStep::None},
        {"Active=1\nHold=-2", false, {}, PresetStep::None},
        {"Active=1\nHold=2.5", false, {}, PresetStep::None},
        {"Active=0\nStep=1", false, {}, PresetStep::Next},
        {"Step=-1", false, {}, PresetStep::Previous},
        {"Step=+1", false, {}, PresetStep::Next},
        {"Active=1\nStep=1", false, {}, PresetStep::None},
        {"Step=2", false, {}, PresetStep::None},
        {"Step=0", false, {}, PresetStep::None},
        {"Step=255", false, {}, PresetStep::None},
        {"Step=257", false, {}, PresetStep::None},
        {"Step=next", false, {}, PresetStep::None},
        {"Active=0\nToggle=1\nHold=3\nStep=-1", true, 2, PresetStep::Previous},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(path, "[Button0]\nMessage=2\n" + std::string(c.text) + "\n");
        FillMap();
        Load(path);
        EXPECT_EQ(map.At(0).toggle, c.toggle);
        EXPECT_EQ(map.At(0).hold, c.hold);
        EXPECT_EQ(map.At(0).step, c.step);
        EXPECT_EQ(map.At(1), Assignment{});
    }
}

TEST_F(PresetTest, ModeKeysAreWrittenInOrderAndStaleOnesRemoved) {
    using quorvane::PresetStep;
    Assignment all{.kind = 2, .data1 = 80, .data2 = 127, .active = 1, .release = 0};
    all.toggle = true;
    all.hold = 14;
    map.Set(0, all);
    map.Set(1, Assignment{.step = PresetStep::Previous});
    Save(path);
    const std::string saved = ReadFile(path);
    EXPECT_TRUE(saved.starts_with("[Button0]\nActive=1\nChannel=0\nPar1=80\nPar2=127\n"
                                  "Message=2\nRelease=0\nToggle=1\nHold=15\n[Button1]\n"
                                  "Active=0\nChannel=0\nPar1=0\nPar2=0\nMessage=0\nStep=-1\n"
                                  "[Button2]\n"))
        << saved;
    const quorvane::AssignmentMap written = map;
    map = {};
    Load(path);
    for (std::size_t n = 0; n < quorvane::kAssignmentCount; ++n)
        EXPECT_EQ(map.At(n), written.At(n)) << "slot " << n;
    Save(path);
    EXPECT_EQ(ReadFile(path), saved);

    // Keys the slots no longer have, and bad ones, go at the save, every entry of them; keys of
    // other sections stay.
    WriteFile(path, "[Button0]\nActive=1\nToggle=1\nHold=3\nStep=1\nhold=99\n[Button1]\n"
                    "Active=0\nStep=5\nTOGGLE=no\n[Other]\nHold=2\nStep=1\n");
    Load(path);
    EXPECT_EQ(map.At(0).step, PresetStep::None); // on a button that sends its message
    Assignment cleared = map.At(0);
    cleared.toggle = false;
    cleared.hold.reset();
    map.Set(0, cleared);
    Save(path);
    EXPECT_TRUE(ReadFile(path).starts_with(
        "[Button0]\nActive=1\nChannel=0\nPar1=0\nPar2=0\nMessage=0\n[Button1]\nActive=0\n"
        "Channel=0\nPar1=0\nPar2=0\nMessage=0\n[Other]\nHold=2\nStep=1\n[Button2]\n"))
        << ReadFile(path);
}

// "Release" is taken by the integer rule, whole: a value outside 0-127 or no number at all is
// no release value, never a value cut to 8 bits.
TEST_F(PresetTest, ReleaseValuesOutsideTheRangeAreNone) {
    const struct {
        const char* text;
        std::optional<std::uint8_t> release;
    } cases[] = {
        {"Release=0", 0},     {"Release=127", 127},       {"release= 64", 64},
        {"RELEASE=0x10", 16}, {"Release=$7F", 127},       {"Release=007", 7},
        {"Release=128", {}},  {"Release=300", {}},        {"Release=-1", {}},
        {"Release=255", {}},  {"Release=0xFFFFFFFF", {}}, {"Release=", {}},
        {"Release=off", {}},  {"Release=5a", {}},         {"Release=\"0\"", 0},
        {"Release=1 2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(path, "[Button0]\nActive=1\nMessage=2\n" + std::string(c.text) + "\n");
        Load(path);
        EXPECT_EQ(map.At(0).release, c.release);
        ExpectSlot(0, {0, 2, 0, 0, 0xB0, 1});
    }
}

TEST_F(PresetTest, ReleaseIsWrittenAfterMessageAndRemovedWhereThereIsNone) {
    // A new file: the key follows the five others, in the slot's section only.
    map.Set(0, Assignment{0, 2, 64, 127, 1, 0});
    map.Set(1, Assignment{0, 1, 60, 100, 1, 127});
    Save(path);
    const std::string saved = ReadFile(path);
    EXPECT_TRUE(saved.starts_with("[Button0]\nActive=1\nChannel=0\nPar1=64\nPar2=127\n"
                                  "Message=2\nRelease=0\n[Button1]\nActive=1\nChannel=0\n"
                                  "Par1=60\nPar2=100\nMessage=1\nRelease=127\n[Button2]\n"
                                  "Active=0\n"))
        << saved;
    EXPECT_EQ(saved.find("Release", saved.find("[Button2]")), std::string::npos);

    // Over a file with release keys, hand-written ones among them: a slot without a release value
    // loses every "Release" of its section, whatever it held; the rest of the file stays.
    WriteFile(path, "[Button0]\nActive=1\nMessage=2\nRelease=abc\n; Release=5\nRELEASE=5\n"
                    "Par1=64\n[Button1]\nRelease=9\nActive=1\n[Other]\nRelease=1\n");
    Load(path);
    EXPECT_EQ(map.At(0).release, std::nullopt);
    EXPECT_EQ(map.At(1).release, 9);
    Assignment cleared = map.At(1);
    cleared.release.reset();
    map.Set(1, cleared);
    Save(path);
    const std::string over = ReadFile(path);
    EXPECT_TRUE(over.starts_with("[Button0]\nActive=1\nMessage=2\n; Release=5\nPar1=64\n"
                                 "Channel=0\nPar2=0\n[Button1]\nActive=1\nChannel=0\n"
                                 "Par1=0\nPar2=0\nMessage=0\n[Other]\nRelease=1\n"))
        << over;
    Load(path);
    EXPECT_EQ(map.At(0).release, std::nullopt);
    EXPECT_EQ(map.At(1).release, std::nullopt);
}

// A Program Change sends no release message, but a release value a file gives it is kept: the
// preset reads and writes keys, the press rule decides what they mean.
TEST_F(PresetTest, ProgramChangeKeepsTheReleaseValueItWasGiven) {
    WriteFile(path, "[Button2]\nActive=1\nChannel=9\nPar1=5\nPar2=0\nMessage=4\nRelease=0\n");
    Load(path);
    EXPECT_EQ(map.At(2).release, 0);
    EXPECT_EQ(map.ReleaseWord(2), std::nullopt);
    Save(path);
    Load(path);
    EXPECT_EQ(map.At(2).release, 0);
}

// The text of slot 0's section (or of the whole file, when it starts with '[') and what the
// slot holds after loading it.
struct PresetCase {
    const char* text;
    Slot slot0;
};

TEST_F(PresetTest, ValuesAreTakenByTheIntegerRuleAndCutToEightBits) {
    const PresetCase cases[] = {
        {"Channel=16", {16, 0, 0, 0, 0x90, 0}},
        {"Channel=256", {0, 0, 0, 0, 0x80, 0}},
        {"Channel=-1", {255, 0, 0, 0, 0x7F, 0}},
        {"Par1=0x40", {0, 0, 64, 0, 0x80, 0}},
        {"Par1=x40", {0, 0, 64, 0, 0x80, 0}},
        {"Par1=$7F", {0, 0, 127, 0, 0x80, 0}},
        {"Par1= 5", {0, 0, 5, 0, 0x80, 0}},
        {"Par1=5a", {0, 0, 0, 0, 0x80, 0}},
        {"Par1=-$5", {0, 0, 0, 0, 0x80, 0}},
        {"Par2=300", {0, 0, 0, 44, 0x80, 0}},
        {"Par2=0xFFFFFFFF", {0, 0, 0, 255, 0x80, 0}},
        {"Active=1", {0, 0, 0, 0, 0x80, 1}},
        {"Active=2", {0, 0, 0, 0, 0x80, 1}},
        {"Active=-1", {0, 0, 0, 0, 0x80, 1}},
        {"Active=yes", {0, 0, 0, 0, 0x80, 0}},
        {"Active=", {0, 0, 0, 0, 0x80, 0}},
        {"Message=4\nChannel=15", {15, 4, 0, 0, 0xCF, 0}},
        {"Message=7", {0, 7, 0, 0, 0x00, 0}},
        {"[button0]\nmessage=2\nCHANNEL=1", {1, 2, 0, 0, 0xB1, 0}},
        {"[Button00]\nActive=1", {0, 0, 0, 0, 0x80, 0}},
        {"[Button0]\nActive=1\n[Button0]\nChannel=5", {0, 0, 0, 0, 0x80, 1}},
    };
    for (const PresetCase& c : cases) {
        const std::string text = c.text;
        WriteFile(path, text.starts_with('[') ? text : "[Button0]\n" + text + "\n");
        FillMap();
        Load(path);
        SCOPED_TRACE(c.text);
        ExpectSlot(0, c.slot0);
        ExpectSlot(1, kDefaultSlot);
    }
}

TEST_F(PresetTest, SectionButton3AloneLeavesEverythingElseOff) {
    WriteFile(path, "[Button3]\nActive=1\n");
    FillMap();
    Load(path);
    for (std::size_t n = 0; n < quorvane::kAssignmentCount; ++n)
        ExpectSlot(n, n == 3 ? Slot{0, 0, 0, 0, 0x80, 1} : kDefaultSlot);
}

TEST_F(PresetTest, SavingKeepsOtherSectionsAndKeys) {
    WriteFile(path, "[Setlist]\nSong=Intro\n[Button7]\nColour=red\nChannel=99\nActive=1\n");
    map.Set(7, Assignment{3, 1, 1, 2, 0});
    Save(path);
    const std::string saved = ReadFile(path);
    EXPECT_TRUE(saved.starts_with("[Setlist]\nSong=Intro\n[Button7]\nColour=red\nChannel=3\n"
                                  "Active=0\nPar1=1\nPar2=2\nMessage=1\n[Button0]\n"))
        << saved;
    const quorvane::IniFile ini(path, files);
    EXPECT_EQ(ini.ReadString("Setlist", "Song", ""), "Intro");
    EXPECT_EQ(ini.ReadString("Button7", "Colour", ""), "red");
}

TEST_F(PresetTest, LoadReturnsTheWholeMapWithItsStatusBytes) {
    WriteFile(path, "[Button14]\nActive=1\nMessage=1\n");
    std::vector<Slot> seen; // slot 14 of each load
    seen.push_back(SlotOf(quorvane::LoadPreset(path, files), 14));
    EXPECT_EQ(seen[0].active, 1);
    EXPECT_EQ(seen[0].status, 0x90);
    // No file: defaults, and reading creates nothing.
    seen.push_back(SlotOf(quorvane::LoadPreset(dir / "missing.qv", files), 14));
    EXPECT_EQ(seen[1].active, 0);
    EXPECT_EQ(seen[1].status, 0x80);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"live.qv"});
}

// Nothing a file holds may crash the load or keep it long; each gives the defaults, or finds
// the one good section it carries.
TEST_F(PresetTest, HostileFilesGiveDefaults) {
    std::mt19937 random(7);
    std::string garbage(256 * 1024, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    const std::string good = "\n[Button2]\nActive=1\nChannel=4\n";

    constexpr Slot found{4, 0, 0, 0, 0x84, 1};
    const struct {
        const char* name;
        std::string text;
        Slot slot2;
    } files[] = {
        {"binary garbage", garbage, kDefaultSlot},
        {"binary garbage before a good section", garbage + good, found},
        {"NUL bytes only", std::string(100000, '\0'), kDefaultSlot},
        {"NUL bytes inside values", std::string("[Button2]\nActive=1\0x\nChannel=4\0\0\n", 33),
         found},
        {"a 1 MB line before a good section", std::string(1 << 20, '[') + good, found},
        {"a 1 MB value",
         "[Button2]\nActive=" + std::string(1 << 20, '1') + "\nChannel=4\n",
         {4, 0, 0, 0, 0x84, 0}},
        {"a million tiny sections",
         [&] {
             std::string s;
             for (int i = 0; i < 1000000; ++i)
                 s += "[b]\n";
             return s + good;
         }(),
         found},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        WriteFile(path, f.text);
        FillMap();
        Load(path);
        ExpectSlot(0, kDefaultSlot);
        ExpectSlot(2, f.slot2);
    }
}

TEST_F(PresetTest, FilesThatCannotBeReadGiveDefaults) {
    RecordEvents();
    // Sparse files: a 100 MB file and one just over the limit, each starting with a good section.
    for (const off_t size : {off_t{100} << 20, static_cast<off_t>(quorvane::kIniMaxFileSize) + 1}) {
        WriteFile(path, "[Button0]\nActive=1\n");
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
        FillMap();
        Load(path);
        ExpectSlot(0, kDefaultSlot);
    }

    const std::string others[] = {dir / "a-directory", dir / "a-fifo", dir / "unreadable.qv"};
    ASSERT_EQ(::mkdir(others[0].c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(others[1].c_str(), 0644), 0); // opening it for reading must not block
    WriteFile(others[2], "[Button0]\nActive=1\n");
    // Root reads a file of mode 000 anyway, so the refusal comes from the file layer.
    files.Open = [&](const char* p, int flags, mode_t mode) {
        if (p == others[2]) {
            errno = EACCES;
            return -1;
        }
        return ::open(p, flags, mode);
    };
    for (const std::string& other : others) {
        SCOPED_TRACE(other);
        FillMap();
        Load(other);
        ExpectSlot(0, kDefaultSlot);
    }

    // Each is told with its cause; a missing file is no failure and is not.
    Load(dir / "missing.qv");
    using quorvane::FileCause;
    using quorvane::FileProblem;
    const FileCause want[] = {
        {FileProblem::TooLarge},
        {FileProblem::TooLarge},
        {FileProblem::NotRegularFile},
        {FileProblem::NotRegularFile},
        {FileProblem::Unreadable, EACCES, "open"},
    };
    ASSERT_EQ(events.size(), std::size(want));
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, quorvane::FileEvent::Kind::ReadFailed);
        EXPECT_EQ(events[i].cause, want[i]) << i;
    }
    EXPECT_EQ(events[4].path, others[2]);
}

TEST(Caption, NamesThePresetWithoutDirectoryAndExtension) {
    const struct {
        const char* path;
        const char* caption;
    } cases[] = {
        {"/home/me/sets/live set.qv", "Quorvanev1.1a (live set)"},
        {"/usr/share/quorvane/default.qv", "Quorvanev1.1a (default)"},
        {"live.set.qv", "Quorvanev1.1a (live.set)"},
        {"/x/.qv", "Quorvanev1.1a ()"},
        {"/x/noext", "Quorvanev1.1a (noext)"},
        {"/dir.v2/noext", "Quorvanev1.1a (noext)"},
        {"C:\\sets\\live.qv", "Quorvanev1.1a (C:\\sets\\live)"}, // no separator on Linux
        {"/x/", "Quorvanev1.1a ()"},
        {"", "Quorvanev1.1a ()"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quorvane::PresetCaption(c.path), c.caption) << c.path;
}

} // namespace
