#include "storage/IniFile.h"

#include "StorageFixture.h"

#include <sys/stat.h>

namespace {

using quorvane::IniFile;
using quorvane::IniWriteError;

class IniFileTest : public StorageTest {
protected:
    std::string path = dir / "test.ini";
};

// What a file gives for one lookup: the section and key asked for and the value expected.
struct LookupCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    std::optional<std::string> value; // nullopt: the default comes back
};

TEST_F(IniFileTest, ReadsWhatWindowsAndHandEditorsWrite) {
    const std::string bom = "\xEF\xBB\xBF";
    const LookupCase cases[] = {
        {"plain", "[S]\nk=v\n", "S", "k", "v"},
        {"crlf", "[S]\r\nk=v\r\n", "S", "k", "v"},
        {"byte-order mark", bom + "[S]\r\nk=v\r\n", "S", "k", "v"},
        {"no final line end", "[S]\nk=v", "S", "k", "v"},
        {"section in other case", "[sEcTiOn]\nk=v\n", "SECTION", "k", "v"},
        {"key in other case", "[S]\nKeY=v\n", "S", "kEy", "v"},
        {"spaces and tabs around everything", "  [ S ]  \n \t k \t= \t v w \t\r\n", "S", "k",
         "v w"},
        {"blank lines and comments", "\n; c\n[S]\n\n;k=no\n\r\nk=v\n", "S", "k", "v"},
        {"quoted value", "[S]\nk=\" v \"\n", "S", "k", " v "},
        {"one quote is kept", "[S]\nk=\"v\n", "S", "k", "\"v"},
        {"single-quoted value", "[S]\nk=' v '\n", "S", "k", " v "},
        {"one single quote is kept", "[S]\nk='\n", "S", "k", "'"},
        {"quotes of two kinds are kept", "[S]\nk='v\"\n", "S", "k", "'v\""},
        {"quotes inside quotes", "[S]\nk=\"'v'\"\n", "S", "k", "'v'"},
        {"form feed and Ctrl-Z after a value", "[S]\nk=\"v\" \f\x1A\t\r\n", "S", "k", "v"},
        {"Ctrl-Z ending the file", "[S]\nk=v\x1A", "S", "k", "v"},
        {"Ctrl-Z and form feed inside a value", "[S]\nk=a\x1A\fb\n", "S", "k", "a\x1A\fb"},
        {"equals sign in value", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"empty value is not the default", "[S]\nk=\n", "S", "k", ""},
        {"first duplicate key wins", "[S]\nk=1\nk=2\n", "S", "k", "1"},
        {"first duplicate section wins", "[S]\nk=1\n[s]\nk=2\nj=3\n", "S", "j", std::nullopt},
        {"value ends at NUL", std::string("[S]\nk=ab\0cd\n", 13), "S", "k", "ab"},
        {"text after the bracket", "[S] ; note\nk=v\n", "S", "k", "v"},
        {"entry before any section", "k=v\n[S]\n", "S", "k", std::nullopt},
        {"key in another section", "[T]\nk=v\n[S]\n", "S", "k", std::nullopt},
        {"commented-out key", "[S]\n;k=v\n", "S", "k", std::nullopt},
        {"unclosed header is no section", "[S\nk=v\n", "S", "k", std::nullopt},
        {"line without equals", "[S]\nk\n", "S", "k", std::nullopt},
        {"byte-order mark only at the start", "[T]\n" + bom + "[S]\nk=v\n", "S", "k", std::nullopt},
        {"a CR alone ends a line", "[S]\rk=1", "S", "k", "1"},
        {"CRs alone after an empty value", "[S]\r\nk=\r\r", "S", "k", ""},
        {"form feed before a value", "[S]\nk=\f1\n", "S", "k", "1"},
        {"vertical tab for a value", "[S]\nk=\v\n", "S", "k", ""},
        {"every blank at both ends of a value", "[S]\nk=\v\f\x1A\t v w\t\x1A\f\v\n", "S", "k",
         "v w"},
        {"every blank at both ends of names and lines", "\f[\vS\x1A]\v\n\x1Ak\f=v\n", "S", "k",
         "v"},
        {"bracket line in a section is no entry", "[S]\n[k=v\n", "S", "[k", std::nullopt},
    };
    for (const LookupCase& c : cases) {
        WriteFile(path, c.text);
        const IniFile ini(path, files);
        const std::string got = ini.ReadString(c.section, c.key, "<default>");
        EXPECT_EQ(got, c.value.value_or("<default>")) << c.name;
    }
}

TEST_F(IniFileTest, IntegersAndBooleansFallBackToTheirDefaults) {
    WriteFile(path, "[S]\nnum=0x10\nneg= -3\nbad=12abc\nempty=\nyes=yes\ntwo=2\nzero=0\n");
    const IniFile ini(path, files);
    EXPECT_EQ(ini.ReadInteger("S", "num", 7), 16);
    EXPECT_EQ(ini.ReadInteger("S", "neg", 7), -3);
    EXPECT_EQ(ini.ReadInteger("S", "bad", 7), 7);
    EXPECT_EQ(ini.ReadInteger("S", "empty", 7), 7);
    EXPECT_EQ(ini.ReadInteger("S", "missing", 7), 7);
    EXPECT_FALSE(ini.ReadBool("S", "yes", false));
    EXPECT_TRUE(ini.ReadBool("S", "yes", true));
    EXPECT_TRUE(ini.ReadBool("S", "two", false));
    EXPECT_FALSE(ini.ReadBool("S", "zero", true));
}

TEST_F(IniFileTest, LongValuesAreCutAt2047Characters) {
    const std::string value(5000, 'a');
    WriteFile(path, "[S]\nk=" + value + "\n");
    EXPECT_EQ(IniFile(path, files).ReadString("S", "k", ""), value.substr(0, 2047));
}

TEST_F(IniFileTest, ReadingNeverWritesOrCreates) {
    const std::string missing = dir / "missing.ini";
    IniFile absent(missing, files);
    EXPECT_EQ(absent.ReadString("S", "k", "d"), "d");
    absent.WriteString("S", "k", "staged");
    EXPECT_EQ(absent.ReadString("S", "k", "d"), "staged"); // reads see staged writes
    EXPECT_TRUE(dir.Entries().empty()) << "nothing reaches the disk before UpdateFile";

    const std::string text = "; keep\r\n[S]\r\nk = v\r\n";
    WriteFile(path, text);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    {
        IniFile ini(path, files);
        ini.ReadString("S", "k", "");
        ini.ReadInteger("T", "x", 0);
        ini.WriteString("S", "k", "changed");
    }
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(ReadFile(path), text);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"test.ini"});
}

// An update of an existing file: the expected text after a few writes, byte for byte.
struct UpdateCase {
    const char* name;
    std::string before;
    std::string after;
};

void ApplyWrites(IniFile& ini) {
    ini.WriteString("Main", "old", "new");   // present key, other case in the file
    ini.WriteInteger("Main", "added", -12);  // missing key in a present section
    ini.WriteBool("Fresh", "flag", true);    // missing section
    ini.WriteString("Fresh", "text", " x "); // into the section just added
}

TEST_F(IniFileTest, WritesChangeOnlyTheirEntriesAndKeepEveryOtherByte) {
    const std::string bom = "\xEF\xBB\xBF";
    const UpdateCase cases[] = {
        {"new file gets LF", "", "[Main]\nold=new\nadded=-12\n[Fresh]\nflag=1\ntext=\" x \"\n"},
        {"LF file",
         "; head comment\n[Other]\nz = 1\n\n[main]\n  OLD = value  ; not a comment\n"
         "keep=me\n\n; trailing comment\n[Last]\nq=2\n",
         "; head comment\n[Other]\nz = 1\n\n[main]\n  OLD = new\n"
         "keep=me\nadded=-12\n\n; trailing comment\n[Last]\nq=2\n"
         "[Fresh]\nflag=1\ntext=\" x \"\n"},
        {"CRLF file with BOM stays so", bom + "[Main]\r\nOld=1\r\nother=2\r\n\r\n",
         bom + "[Main]\r\nOld=new\r\nother=2\r\nadded=-12\r\n\r\n"
               "[Fresh]\r\nflag=1\r\ntext=\" x \"\r\n"},
        {"last line without line end", "[Main]\nold=1",
         "[Main]\nold=new\nadded=-12\n[Fresh]\nflag=1\ntext=\" x \"\n"},
        // A lone CR ends the last line: what follows must not join it.
        {"last line ends in a bare CR", "[Main]\r\nold=1\r\nother=2\r",
         "[Main]\r\nold=new\r\nother=2\r\nadded=-12\r\n[Fresh]\r\nflag=1\r\ntext=\" x \"\r\n"},
        // The new key goes after the last entry, not after a key commented out below it.
        {"commented-out key is no entry", "[Main]\nold=1\n;added=5\n",
         "[Main]\nold=new\nadded=-12\n;added=5\n[Fresh]\nflag=1\ntext=\" x \"\n"},
        {"section without entries", "[Main]\n[Next]\nk=v",
         "[Main]\nold=new\nadded=-12\n[Next]\nk=v\n[Fresh]\nflag=1\ntext=\" x \"\n"},
        {"only the first duplicate changes", "[Main]\nold=1\nold=2\n[MAIN]\nold=3\n",
         "[Main]\nold=new\nold=2\nadded=-12\n[MAIN]\nold=3\n[Fresh]\nflag=1\ntext=\" x \"\n"},
        {"byte-order mark alone", bom,
         bom + "[Main]\nold=new\nadded=-12\n[Fresh]\nflag=1\ntext=\" x \"\n"},
        {"CR file stays so", "[Main]\rold=1\rother=2\r",
         "[Main]\rold=new\rother=2\radded=-12\r[Fresh]\rflag=1\rtext=\" x \"\r"},
        {"each line keeps its line end", "[main]\r\nold=1\rkeep=2\n",
         "[main]\r\nold=new\rkeep=2\nadded=-12\r\n[Fresh]\r\nflag=1\r\ntext=\" x \"\r\n"},
    };
    for (const UpdateCase& c : cases) {
        std::remove(path.c_str());
        if (!c.before.empty())
            WriteFile(path, c.before);
        IniFile ini(path, files);
        ApplyWrites(ini);
        ini.UpdateFile();
        EXPECT_EQ(ReadFile(path), c.after) << c.name;
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"test.ini"}) << c.name;
    }
}

// A removal takes the key's lines, every one of them in the section that reading finds, with
// their line ends, and leaves every other byte; reading sees it before the update.
TEST_F(IniFileTest, RemovingAKeyTakesItsLinesAndNothingElse) {
    const struct {
        const char* name;
        std::string before, after;
    } cases[] = {
        {"LF file", "[Main]\nold=1\nkeep=2\n[Next]\nold=3\n", "[Main]\nkeep=2\n[Next]\nold=3\n"},
        {"CRLF file, any letter case", "[main]\r\n  OLD = 1 \r\nkeep=2\r\n",
         "[main]\r\nkeep=2\r\n"},
        {"duplicates go too, a comment stays", "[Main]\nold=1\n; old=2\nold=3\nkeep\n",
         "[Main]\n; old=2\nkeep\n"},
        {"only the section reading finds", "[Main]\nk=1\n[MAIN]\nold=2\n",
         "[Main]\nk=1\n[MAIN]\nold=2\n"},
        {"last line without line end", "[Main]\nkeep=2\nold=1", "[Main]\nkeep=2\n"},
        {"no such key", "[Main]\nkeep=2", "[Main]\nkeep=2"},
        {"no such section", "[Other]\r\nold=1\r\n", "[Other]\r\nold=1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.before);
        IniFile ini(path, files);
        ini.Remove("Main", "old");
        EXPECT_EQ(ini.ReadString("Main", "old", "gone"), "gone");
        ini.UpdateFile();
        EXPECT_EQ(ReadFile(path), c.after);
    }
    // A write after a removal adds the key again, at the end of its section.
    WriteFile(path, "[Main]\nold=1\nkeep=2\n");
    IniFile ini(path, files);
    ini.Remove("Main", "old");
    ini.WriteInteger("Main", "old", 5);
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(path), "[Main]\nkeep=2\nold=5\n");
}

TEST_F(IniFileTest, WhatIsWrittenReadsBackUnchanged) {
    const std::string values[] = {
        "",
        " lead",
        "trail\t",
        "\"quoted\"",
        "\"",
        "'quoted'",
        "'",
        "'mixed\"",
        "Ctrl-Z\x1A",
        "form feed\f",
        "\x1A",
        "\vvertical tab",
        "\fform feed",
        "\x1A"
        "Ctrl-Z",
        "vertical tab\v",
        "\v",
        "a=b=c",
        ";not a comment",
        "[x]",
        "tab\tin",
        "ümlaut",
        std::string(3000, 'z').substr(0, 2047),
    };
    // Appended, not "k" + std::to_string(i): GCC 12 at -O3 takes that for an overlapping copy
    // (a false -Wrestrict).
    const auto key = [](std::size_t i) { return std::string("k").append(std::to_string(i)); };
    IniFile writer(path, files);
    for (std::size_t i = 0; i < std::size(values); ++i)
        writer.WriteString("S", key(i), values[i]);
    writer.WriteInteger("S", "min", INT32_MIN);
    writer.WriteInteger("S", "max", INT32_MAX);
    writer.UpdateFile();

    const IniFile reader(path, files);
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(reader.ReadString("S", key(i), "<missing>"), values[i]) << i;
    EXPECT_EQ(reader.ReadInteger("S", "min", 0), INT32_MIN);
    EXPECT_EQ(reader.ReadInteger("S", "max", 0), INT32_MAX);
    EXPECT_NE(ReadFile(path).find("\nmin=-2147483648\nmax=2147483647\n"), std::string::npos);
}

// A UTF-16 file is held as UTF-8, and what UTF-8 cannot say (a lone surrogate) in the three
// bytes of its code point: the value reads so, and a save that writes it back unchanged beside
// a change to another key leaves every other unit as it was.
TEST_F(IniFileTest, Utf16FileKeepsEveryUnit) {
    const struct {
        const char* name;
        std::u16string value;
        std::string read;
    } cases[] = {
        {"non-ASCII", u"Caf\u00E9 \u20AC", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"surrogate pair", u"\U0001F3B8", "\xF0\x9F\x8E\xB8"},
        {"pair with the first halves, U+10000", u"\U00010000", "\xF0\x90\x80\x80"},
        {"lone high surrogate", u"a\xD800", "a\xED\xA0\x80"},
        {"lone low surrogate", u"\xDC00!", "\xED\xB0\x80!"},
        {"halves in the wrong order", u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
        {"pair with the last low half", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    };
    for (const bool bigEndian : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bigEndian ? ", big-endian" : ", little-endian"));
            WriteFile(path, Utf16Bytes(u"\uFEFF[S]\r\nk=" + c.value + u"\r\nn=1\r\n", bigEndian));
            IniFile ini(path, files);
            const std::string value = ini.ReadString("S", "k", "");
            EXPECT_EQ(value, c.read);
            ini.WriteString("S", "k", value);
            ini.WriteInteger("S", "n", 2);
            ini.UpdateFile();
            EXPECT_EQ(ReadFile(path),
                      Utf16Bytes(u"\uFEFF[S]\r\nk=" + c.value + u"\r\nn=2\r\n", bigEndian));
        }
    }
}

// New text goes into a UTF-16 file as UTF-16. Text that is not UTF-8 has no UTF-16 form, and a
// file whose last byte is half a unit cannot be written back whole: either save is refused with
// the write error and leaves the file as it was, never with 8-bit text in it.
TEST_F(IniFileTest, Utf16FileTakesOnlyWhatItCanHold) {
    WriteFile(path, Utf16Bytes(u"\uFEFF[S]\r\nk=v\r\n", true));
    IniFile writer(path, files);
    writer.WriteString("S", "k", "\xE2\x82\xAC \xF0\x9F\x8E\xB8");
    writer.WriteString("T", "x", "y");
    writer.UpdateFile();
    const std::string written =
        Utf16Bytes(u"\uFEFF[S]\r\nk=\u20AC \U0001F3B8\r\n[T]\r\nx=y\r\n", true);
    ASSERT_EQ(ReadFile(path), written);

    const struct {
        const char* name;
        std::string value;
    } notUtf8[] = {
        {"Latin-1 byte", "caf\xE9"},
        {"overlong form", "\xE0\x80\xAF"},
        {"sequence cut short", "\xE2\x82"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"both halves of a pair, each on its own", "\xED\xA0\x80\xED\xB0\x80"},
    };
    for (const auto& bad : notUtf8) {
        IniFile ini(path, files);
        ini.WriteString("S", "k", bad.value);
        EXPECT_THROW(ini.UpdateFile(), IniWriteError) << bad.name;
        EXPECT_EQ(ReadFile(path), written) << bad.name;
    }

    // A file cut after an odd byte: the last whole units read, the half is never written.
    const struct {
        const char* name;
        std::string bytes;
        const char* key;
        std::string value;
    } cut[] = {
        {"half a unit at the end", written + "x", "x", "y"},
        {"a high half, then half a unit", written + Utf16Bytes(u"z=\xD800", true) + "\xDC", "z",
         "\xED\xA0\x80"},
    };
    for (const auto& c : cut) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.bytes);
        IniFile odd(path, files);
        EXPECT_EQ(odd.ReadString("T", c.key, ""), c.value);
        odd.WriteString("T", "x", "z");
        EXPECT_THROW(odd.UpdateFile(), IniWriteError);
        EXPECT_EQ(ReadFile(path), c.bytes);
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"test.ini"});

    // In a file without a final line end the value written there ends the text: a character
    // at its very end is taken whole.
    WriteFile(path, Utf16Bytes(u"\uFEFF[S]\r\nk=v", false));
    IniFile last(path, files);
    last.WriteString("S", "k", "\xE2\x82\xAC");
    last.UpdateFile();
    EXPECT_EQ(ReadFile(path), Utf16Bytes(u"\uFEFF[S]\r\nk=\u20AC", false));
}

// A line break in a value (a Linux file name may hold one) would plant lines in the file.
TEST_F(IniFileTest, TextThatWouldInjectLinesIsRefused) {
    const std::string original = "[S]\nk=v\n";
    WriteFile(path, original);
    const struct {
        std::string section, key, value;
    } bad[] = {
        {"S", "k", "a\nLeft=9"}, {"S", "k", "a\rb"}, {"S", "k", std::string("a\0b", 3)},
        {"S\n[T", "k", "v"},     {"S", "k\nx", "v"}, {"S]", "k", "v"},
        {"S", "k=j", "v"},       {"S", "", "v"},     {"", "k", "v"},
        {"S", " k", "v"},        {"S", ";k", "v"},   {"S", "[k", "v"},
        {"S", "k\v", "v"},       {"\fS", "k", "v"},  {"S\x1A", "k", "v"},
    };
    for (const auto& b : bad) {
        IniFile ini(path, files);
        try {
            ini.WriteString(b.section, b.key, b.value);
            ADD_FAILURE() << "accepted [" << b.section << "] " << b.key << "=" << b.value;
        } catch (const IniWriteError& e) {
            EXPECT_EQ(e.Path(), path);
            EXPECT_EQ(e.Cause(), quorvane::FileCause{quorvane::FileProblem::TextNotStorable});
        }
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(path), original);
}

TEST_F(IniFileTest, ReplacingKeepsPermissionBitsAndWritesThroughLinks) {
    WriteFile(path, "[S]\nk=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string link = dir / "link.ini";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);

    IniFile ini(link, files);
    ini.WriteString("S", "k", "2");
    ini.UpdateFile();

    struct stat status {};
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(path), "[S]\nk=2\n");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"link.ini", "test.ini"}));
}

} // namespace
