#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The text of one INI file, looked up and edited in place, read as Windows' profile functions
// read it.
//
// Layout read: a line ends at LF, at CR LF or at a CR alone; a UTF-8 byte-order mark at the
// very start is skipped. Lines, names and values are trimmed at both ends of blanks: what C's
// isspace takes (space, tab, LF, VT, FF, CR) and Ctrl-Z (0x1A, the old end-of-file mark). A
// trimmed line starting with '[' and holding a ']' opens the section named between them; a
// line starting with ';' is a comment; any other line holding '=' is an entry "key=value", so
// a line in a section that starts with '[' but is no header is nothing. A value wrapped in a
// pair of double or of single quotes loses them, and a value ends at a NUL byte. Names match
// without regard to ASCII letter case; of duplicate sections only the first counts, and in it
// only the first of duplicate keys. Entries before the first section belong to none. Anything
// else is kept but means nothing.
//
// Edits touch only the value of the entry they change (or the lines of the key they remove), so
// every other byte stays as it was (a key keeps the spelling it has in the file). A missing key is
// added after the last entry of its section, a missing section at the end of the file. New lines
// take the line end that ends the file's first line (LF, CR LF or CR), LF in a file without one.
class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(std::string text);

    // The value of the entry, uncut; nullopt when the section or the key is missing.
    std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;

    // Sets the entry's value. Names and value must be storable (see Storable); the value is
    // wrapped in double quotes where reading would otherwise trim or unwrap it (a value that
    // is itself in quotes of either kind, or that starts or ends with a blank).
    void Set(std::string_view section, std::string_view key, std::string_view value);

    // Removes the key from the section, every entry of it, so that no duplicate shows through;
    // each goes with its whole line. A missing section or key changes nothing.
    void Remove(std::string_view section, std::string_view key);

    // Whether section, key and value read back as given: no CR, LF or NUL anywhere, names
    // non-empty without a blank at either end, no '=' or leading '[' or ';' in a key, no ']'
    // in a section.
    static bool Storable(std::string_view section, std::string_view key, std::string_view value);

    const std::string& Text() const { return text_; }

private:
    struct Section {
        std::size_t nameBegin, nameSize; // the trimmed name
        std::size_t headerEnd;           // just past the header line's line end
        std::size_t bodyEnd;             // start of the next header line, or the text's end
    };
    struct Entry {
        std::size_t lineBegin;
        std::size_t valueBegin, valueEnd; // the trimmed value, before unquoting
        std::size_t lineEnd;              // just past the line's line end
    };

    void Index();
    const Section* FindSection(std::string_view name) const;
    // The first entry of the section with that key; lastEntryEnd gets the line end of the
    // section's last entry (or of its header when it has none).
    std::optional<Entry> FindEntry(const Section& section, std::string_view key,
                                   std::size_t* lastEntryEnd = nullptr) const;
    void InsertLine(std::size_t at, const std::string& line);

    std::string text_;
    std::string lineEnd_ = "\n";
    std::vector<Section> sections_;
};

} // namespace quorvane
