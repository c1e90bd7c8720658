/*
 * Runs the settings code against real files in the fixture's directory: where the ini file is
 * placed, what each text reads as, and what a save changes. A typical test puts text at IniPath(),
 * reads it through LoadSettings or LoadMidiSystem, saves through SaveSettings and compares the
 * file byte for byte, so key order, key spelling and foreign lines all count. Loads and saves go
 * through the fixture's file operations, which a test may replace beforehand to watch a call. The
 * location tests at the end check the choice between the program's directory and the user's one,
 * and they change directory modes, mounts or environment variables to force each outcome.
 */
#include "storage/Settings.h"

#include "StorageFixture.h"
#include "core/AppInfo.h"
#include "storage/IniFile.h"

#include <sys/stat.h>

namespace {

using quorvane::CaptureKind;
using quorvane::CapturePeriod;
using quorvane::LoadSettings;
using quorvane::SaveSettings;
using quorvane::Settings;
using quorvane::SettingsLocation;

class SettingsTest : public StorageTest {
protected:
    // Read for a pedalboard that is sampled, unless another capture is named.
    Settings Read(const SettingsLocation& at,
                  std::optional<CapturePeriod> capture = CapturePeriod(CaptureKind::Sampled)) {
        // Passing std::nullopt is not the same as leaving the argument out: it stands for a
        // pedalboard of which nothing could be read, while the omitted argument means a sampled
        // one.
        return LoadSettings(at, files, capture);
    }
    void Write(const SettingsLocation& at, std::int16_t device, const std::string& preset,
               std::int32_t left, std::int32_t top) {
        // An IniWriteError passes straight through, which the tests of refused saves rely on.
        SaveSettings(at, files, device, preset, left, top);
    }
    // Base class members are built first, so dir already exists here. Its path ends in a slash,
    // and file names are appended to it directly.
    SettingsLocation where{dir.path()};
};

TEST_F(SettingsTest, FirstRunTakesDefaultsAndWritesFiveKeysInOrder) {
    // No ini file exists yet, so each value here is a default; reading must not create the file
    // either, hence the check for an empty directory before the save.
    const Settings s = Read(where);
    EXPECT_EQ(s.midiDevice, 0);
    EXPECT_EQ(s.presetPath, dir / "default.qv");
    EXPECT_EQ(s.left, 320);
    EXPECT_EQ(s.top, 200);
    EXPECT_EQ(s.pollingPeriodMs, 20);
    EXPECT_EQ(quorvane::PresetCaption(s.presetPath), "Quorvanev1.1a (default)");
    EXPECT_TRUE(dir.Entries().empty()) << "reading created a file";

    Write(where, s.midiDevice, s.presetPath, s.left, s.top);
    // The polling period and the hold time are not arguments of a save, so a fresh file gets no
    // joy_period or hold_time line.
    EXPECT_EQ(ReadFile(where.IniPath()), "[Quorvane]\nversion=v1.1a\nmidi_device=0\npreset_path=" +
                                             dir.path() + "default.qv\nLeft=320\nTop=200\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"quorvane.ini"});
}

// A settings file's text and what LoadSettings makes of it (sampled: the default period 20 ms).
struct SettingsCase {
    const char* text;
    // Rows that list only five values leave holdTimeMs as Settings itself initialises it, so they
    // also check that a file without hold_time gives that same value.
    Settings want;
};

TEST_F(SettingsTest, ValuesAndTheirFallbacks) {
    const std::string def = dir / "default.qv";
    // The device number is cut to 16 signed bits rather than clamped: 65535 gives -1, 32768 gives
    // -32768 and 65539 gives 65539 - 65536 = 3. Numbers may be hexadecimal, so 0x100 is 256 and
    // 0x3E8 is 1000. Text that is no number falls back to the default, but an empty preset_path
    // stays empty. The polling period has no range, so 0 and -7 come back as they are, whereas
    // hold_time=199 is raised to 200.
    const SettingsCase cases[] = {
        {"[QUORVANE]\nLEFT=100\n", {0, def, 100, 200, 20}},
        {"[Quorvane]\nleft=0x100\ntop=-50\n", {0, def, 256, -50, 20}},
        {"[Quorvane]\nleft=abc\ntop=\n", {0, def, 320, 200, 20}},
        {"[Quorvane]\nmidi_device=65535\n", {-1, def, 320, 200, 20}},
        {"[Quorvane]\nmidi_device=32768\n", {-32768, def, 320, 200, 20}},
        {"[Quorvane]\nmidi_device=65539\n", {3, def, 320, 200, 20}},
        {"[Quorvane]\nmidi_device=-1\n", {-1, def, 320, 200, 20}},
        {"[Quorvane]\njoy_period=25\n", {0, def, 320, 200, 25}},
        {"[Quorvane]\njoy_period=0\n", {0, def, 320, 200, 0}},
        {"[Quorvane]\njoy_period=-7\n", {0, def, 320, 200, -7}},
        {"[Quorvane]\njoy_period=fast\n", {0, def, 320, 200, 20}},
        {"[Quorvane]\npreset_path=/sets/live set.qv\n", {0, "/sets/live set.qv", 320, 200, 20}},
        {"[Quorvane]\npreset_path=\n", {0, "", 320, 200, 20}},
        {"[Other]\nleft=1\n[Quorvane]\n", {0, def, 320, 200, 20}},
        {"\xEF\xBB\xBF[Quorvane]\r\n Left = 5 \r\n", {0, def, 5, 200, 20}},
        // The long press's wait is kept within 200 ms and 3 s; no number is the default.
        {"[Quorvane]\nhold_time=800\n", {0, def, 320, 200, 20, 800}},
        {"[Quorvane]\nHOLD_TIME=0x3E8\n", {0, def, 320, 200, 20, 1000}},
        {"[Quorvane]\nhold_time=200\n", {0, def, 320, 200, 20, 200}},
        {"[Quorvane]\nhold_time=199\n", {0, def, 320, 200, 20, 200}},
        {"[Quorvane]\nhold_time=-5\n", {0, def, 320, 200, 20, 200}},
        {"[Quorvane]\nhold_time=3000\n", {0, def, 320, 200, 20, 3000}},
        {"[Quorvane]\nhold_time=2147483647\n", {0, def, 320, 200, 20, 3000}},
        {"[Quorvane]\nhold_time=slow\n", {0, def, 320, 200, 20, 500}},
        {"[Quorvane]\nhold_time=\n", {0, def, 320, 200, 20, 500}},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(where.IniPath(), c.text);
        const Settings s = Read(where);
        EXPECT_EQ(s.midiDevice, c.want.midiDevice);
        EXPECT_EQ(s.presetPath, c.want.presetPath);
        EXPECT_EQ(s.left, c.want.left);
        EXPECT_EQ(s.top, c.want.top);
        EXPECT_EQ(s.pollingPeriodMs, c.want.pollingPeriodMs);
        EXPECT_EQ(s.holdTimeMs, c.want.holdTimeMs);
    }
}

TEST_F(SettingsTest, EmptyPresetPathAndLongPath) {
    WriteFile(where.IniPath(), "[Quorvane]\npreset_path=\n");
    // A key that is present but empty is not a missing key: the caption shows empty brackets, not
    // the default preset's name.
    EXPECT_EQ(quorvane::PresetCaption(Read(where).presetPath), "Quorvanev1.1a ()");

    // The path is 3001 characters long with its slash. Reading keeps the first 2047, the slash and
    // 2046 letters, and cuts the rest without an error.
    const std::string longPath = "/" + std::string(3000, 'p');
    WriteFile(where.IniPath(), "[Quorvane]\npreset_path=" + longPath + "\n");
    EXPECT_EQ(Read(where).presetPath, longPath.substr(0, 2047));
}

// The capture's default, or 0 when nothing could be read of the pedalboard.
TEST_F(SettingsTest, PollingPeriodDefaultIsTheCapturesDefault) {
    // There is no ini file in this test, so the period can come only from the capture argument.
    EXPECT_EQ(Read(where, std::nullopt).pollingPeriodMs, 0);
    EXPECT_EQ(Read(where, CapturePeriod(CaptureKind::Sampled)).pollingPeriodMs, 20);
    EXPECT_EQ(Read(where, CapturePeriod(CaptureKind::OnEvents)).pollingPeriodMs, 10);
}

TEST_F(SettingsTest, RunsKeepHandWrittenKeysAndOtherSections) {
    WriteFile(where.IniPath(),
              "; tuned for the old gameport card\n[Quorvane]\nversion=v0.9\n"
              "joy_period=25\nLEFT=100\ncolour=blue\nhold_time=700\n[Extra]\nkeep=1\n");
    // Several runs show that repeated saves settle: keys added by the first one are updated by the
    // next, not added again.
    for (int run = 0; run < 3; ++run) {
        const Settings s = Read(where);
        EXPECT_EQ(s.pollingPeriodMs, 25);
        EXPECT_EQ(s.holdTimeMs, 700);
        // Each run stores left one higher than it read, so 100 becomes 103 after three runs only
        // if each save is really read back by the next run.
        Write(where, -1, dir / "song.qv", s.left + 1, 7);
    }
    // Known keys are changed where they stand and keep the user's spelling, as LEFT does. Missing
    // ones go to the end of their own section, before [Extra], in the order a fresh file has them.
    // The comment, colour, joy_period and hold_time lines stay untouched.
    EXPECT_EQ(ReadFile(where.IniPath()),
              "; tuned for the old gameport card\n[Quorvane]\nversion=v1.1a\n"
              "joy_period=25\nLEFT=103\ncolour=blue\nhold_time=700\nmidi_device=-1\npreset_path=" +
                  dir.path() + "song.qv\nTop=7\n[Extra]\nkeep=1\n");
    const Settings next = Read(where);
    EXPECT_EQ(next.midiDevice, -1);
    EXPECT_EQ(next.presetPath, dir / "song.qv");
    EXPECT_EQ(next.left, 103);
}

// "midi_system" in any letter case of name and value; anything else reads as auto, and a value
// that names no system comes back as written, for the trail.
TEST_F(SettingsTest, MidiSystemAndItsFallbacks) {
    using quorvane::MidiSystem;
    // The whole value must match, so jack2 is unknown although it begins with a valid name. Quotes
    // and blanks around a value are dropped first. An empty value gives an empty unknown, just as
    // a missing key does, so the two cannot be told apart from the result.
    const struct {
        const char* text;
        MidiSystem system;
        const char* unknown;
    } cases[] = {
        {"", MidiSystem::Auto, ""},
        {"[Quorvane]\nmidi_system=jack\n", MidiSystem::Jack, ""},
        {"[QUORVANE]\nMIDI_System=ALSA\n", MidiSystem::Alsa, ""},
        {"[Quorvane]\nmidi_system=Auto\n", MidiSystem::Auto, ""},
        {"[Quorvane]\nmidi_system = \"jack\" \n", MidiSystem::Jack, ""},
        {"[Quorvane]\nmidi_system=\n", MidiSystem::Auto, ""},
        {"[Quorvane]\nmidi_system=pulse\n", MidiSystem::Auto, "pulse"},
        {"[Quorvane]\nmidi_system=jack2\n", MidiSystem::Auto, "jack2"},
        {"[Other]\nmidi_system=jack\n", MidiSystem::Auto, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(where.IniPath(), c.text);
        const quorvane::MidiSystemSetting setting = quorvane::LoadMidiSystem(where, files);
        EXPECT_EQ(setting.system, c.system);
        EXPECT_EQ(setting.unknown, c.unknown);
    }
}

// The key is the user's: a save writes none where there is none (auto), and keeps what the user
// wrote, a value that names no system too, letter case and all.
TEST_F(SettingsTest, RunsNeverWriteMidiSystemAndKeepTheUsers) {
    Write(where, 0, "/p.qv", 1, 2);
    const std::string fresh = ReadFile(where.IniPath());
    EXPECT_EQ(fresh.find("midi_system"), std::string::npos) << fresh;
    EXPECT_EQ(quorvane::LoadMidiSystem(where, files).system, quorvane::MidiSystem::Auto);

    // One value names a system in mixed case and the other names none; a save that normalised
    // either would change the line.
    for (const char* value : {"Jack", "pulse"}) {
        SCOPED_TRACE(value);
        const std::string line = std::string("MIDI_System=") + value + "\n";
        WriteFile(where.IniPath(), "[Quorvane]\n" + line);
        const quorvane::MidiSystemSetting before = quorvane::LoadMidiSystem(where, files);
        Write(where, 3, "/p.qv", 1, 2);
        // The second save has to replace the device number 3 that the first one added, leaving a
        // single midi_device=4 line.
        Write(where, 4, "/p.qv", 1, 2);
        EXPECT_EQ(ReadFile(where.IniPath()), "[Quorvane]\n" + line +
                                                 "version=v1.1a\nmidi_device=4\npreset_path=/p.qv\n"
                                                 "Left=1\nTop=2\n");
        EXPECT_EQ(quorvane::LoadMidiSystem(where, files).system, before.system);
    }
}

// A file name may hold a line break; written as is it would add lines to the settings.
TEST_F(SettingsTest, PresetPathWithLineBreakIsRefusedAndFileKept) {
    const std::string before = "[Quorvane]\nmidi_device=2\n";
    WriteFile(where.IniPath(), before);
    // Written as is, the part after the break would become a line of its own, "joy_period=1.qv".
    // The refusal covers the whole save: midi_device stays 2 although 0 was passed along with the
    // bad path.
    EXPECT_THROW(Write(where, 0, dir / "evil\njoy_period=1.qv", 0, 0), quorvane::IniWriteError);
    EXPECT_EQ(ReadFile(where.IniPath()), before);
}

TEST_F(SettingsTest, SaveCreatesAMissingPerUserDirectory) {
    // Neither home nor .config exists yet, so the save has to make three levels, not just the last
    // one.
    const SettingsLocation user{dir / "home/.config/quorvane/"};
    Write(user, 1, "/p.qv", 2, 3);
    struct stat status {};
    ASSERT_EQ(::stat(user.directory.c_str(), &status), 0);
    // The mode is checked on the innermost directory: the owner has full access, group and others
    // have none.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(Read(user).midiDevice, 1);
}

// Settings that a Windows editor saved as UTF-16: the non-ASCII preset path comes in as UTF-8,
// a save writes the file back in UTF-16, and a path that UTF-16 cannot carry (not UTF-8) is
// refused rather than written as wrong bytes.
TEST_F(SettingsTest, Utf16FileIsSavedInUtf16) {
    const std::string original =
        ReadFile(QUORVANE_STORAGE_TEST_DATA "/windows-utf16le-settings.ini");
    WriteFile(where.IniPath(), original);
    const Settings s = Read(where);
    EXPECT_EQ(s.midiDevice, 2);
    // The last character takes four bytes in UTF-8 and a surrogate pair in UTF-16, so a conversion
    // that handles one 16-bit unit at a time would fail here.
    EXPECT_EQ(s.presetPath, "/home/j\xC3\xB6rg/B\xC3\xBChne \xF0\x9F\x8E\xB8.qv");
    EXPECT_EQ(s.left, 10);
    EXPECT_EQ(s.top, 20);
    EXPECT_EQ(s.pollingPeriodMs, 25);

    // The values just read are saved unchanged, so the version line is the only one that may
    // differ from the original bytes.
    Write(where, s.midiDevice, s.presetPath, s.left, s.top);
    const std::string_view version = quorvane::AppVersion;
    std::string saved = original;
    const std::string before = Utf16Bytes(u"version=v1.1a", false);
    // The text must occur in the data file: if find returned npos, replace would throw
    // std::out_of_range. Widening the version one char at a time is right for ASCII text only.
    saved.replace(saved.find(before), before.size(),
                  Utf16Bytes(u"version=" + std::u16string(version.begin(), version.end()), false));
    EXPECT_EQ(ReadFile(where.IniPath()), saved);

    // The byte E9 opens a three-byte UTF-8 sequence, but a full stop follows it, so the path is
    // not valid UTF-8 and has no UTF-16 form.
    EXPECT_THROW(Write(where, 2, "/sets/caf\xE9.qv", 10, 20), quorvane::IniWriteError);
    EXPECT_EQ(ReadFile(where.IniPath()), saved);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"quorvane.ini"});
}

// The directory is made only where it is missing; one that is there is not touched.
TEST_F(SettingsTest, SaveMakesOnlyAMissingDirectory) {
    std::vector<std::string> made;
    // Records the path of each call and then makes the directory for real, so the save can carry
    // on.
    files.Mkdir = [&made](const char* p, mode_t mode) {
        made.push_back(p);
        return ::mkdir(p, mode);
    };
    Write(where, 1, "/p.qv", 2, 3);
    EXPECT_EQ(made, std::vector<std::string>{});

    const SettingsLocation user{dir / "quorvane/"};
    Write(user, 1, "/p.qv", 2, 3);
    ASSERT_FALSE(made.empty());
    // The location ends in a slash but the directory is made without it. Only the last call is
    // compared, which leaves room for calls on parent directories before it.
    EXPECT_EQ(made.back(), dir / "quorvane");
}

class SettingsLocationTest : public StorageTest {};

TEST_F(SettingsLocationTest, ExecutableDirectoryWhenWritableOrAlreadyHoldingTheFile) {
    const std::string user = dir / "user";
    EXPECT_EQ(quorvane::ResolveSettingsLocation(dir.path(), user, files).directory, dir.path());
    std::string bare = dir.path();
    // Without its trailing slash the directory must still resolve to the form with one, because
    // the file names are appended directly.
    bare.pop_back();
    EXPECT_EQ(quorvane::ResolveSettingsLocation(bare, user, files).directory, dir.path());
    // A program directory that does not exist cannot be written to, so the user's directory is
    // taken, and it gains the slash it was passed without.
    const SettingsLocation missing = quorvane::ResolveSettingsLocation(dir / "gone", user, files);
    EXPECT_EQ(missing.directory, user + "/");
    EXPECT_EQ(missing.IniPath(), user + "/quorvane.ini");
    EXPECT_EQ(missing.DefaultPresetPath(), user + "/default.qv");
}

TEST_F(SettingsLocationTest, ReadOnlyExecutableDirectoryFallsBackToUserDirectory) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    bool canHoldFile = true;
    if (::access(dir.path().c_str(), W_OK) == 0) {
        // Root passes the mode bits; only a read-only filesystem is unwritable to it.
        ::chmod(dir.path().c_str(), 0755);
        if (!dir.MountTmpfs("64k") || !dir.RemountReadOnly())
            GTEST_SKIP() << "running as root and cannot mount a read-only tmpfs";
        // With the filesystem now read-only no settings file can be added, so the second half of
        // the test cannot run in this case.
        canHoldFile = false;
    }
    const std::string user = "/nonexistent-user-config/quorvane/";
    // The user's directory is returned although it does not exist; choosing a location does not
    // depend on its being there.
    EXPECT_EQ(quorvane::ResolveSettingsLocation(dir.path(), user, files).directory, user);
    if (!canHoldFile)
        return; // the next part needs a file put there first
    // The directory must be writable for a moment to take the file. Once it is read-only again,
    // the file's presence alone decides for it, where the same directory without the file was
    // passed over above.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    WriteFile(dir / "quorvane.ini", "[Quorvane]\n");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    EXPECT_EQ(quorvane::ResolveSettingsLocation(dir.path(), user, files).directory, dir.path());
}

TEST_F(SettingsLocationTest, ReadOnlyDirectoryHoldingTheFileIsKept) {
    if (!dir.MountTmpfs("64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root or CAP_SYS_ADMIN)";
    // The file has to go in before the remount, after which nothing can be written. This covers
    // the kept directory on a filesystem that is read-only even to root.
    WriteFile(dir / "quorvane.ini", "[Quorvane]\n");
    ASSERT_TRUE(dir.RemountReadOnly());
    EXPECT_EQ(quorvane::ResolveSettingsLocation(dir.path(), "/elsewhere/", files).directory,
              dir.path());
}

TEST_F(SettingsLocationTest, UserConfigDirFollowsXdg) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned;
    // afterwards the pointer serves only to tell a variable that was unset from one that was
    // empty.
    const std::string xdg = savedXdg ? savedXdg : "";
    const char* savedHome = std::getenv("HOME");
    const std::string home = savedHome ? savedHome : "";

    ::setenv("HOME", "/home/player", 1);
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(quorvane::UserConfigDir(), "/cfg/quorvane/");
    ::setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    EXPECT_EQ(quorvane::UserConfigDir(), "/home/player/.config/quorvane/");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(quorvane::UserConfigDir(), "/home/player/.config/quorvane/");

    // The environment belongs to the whole process, so later tests would see these values. The
    // checks above are EXPECTs, which do not return on failure, so this is reached even when one
    // of them fails.
    savedXdg ? ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    savedHome ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

} // namespace
