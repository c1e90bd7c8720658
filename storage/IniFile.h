#pragma once

#include "storage/FileCause.h"
#include "storage/FileOps.h"
#include "storage/IniDocument.h"
#include "storage/IniWriteError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// A file larger than this is not an INI file of ours: it reads as absent and is not rewritten.
inline constexpr std::size_t kIniMaxFileSize = 16 * 1024 * 1024;
// Longest value text a read returns; the rest is cut.
inline constexpr std::size_t kIniMaxValueLength = 2047;
// Names a save tries for its temporary file before it gives up: each is taken only when no
// file of that name exists, so one left by another save is never overwritten.
inline constexpr int kIniTempNameAttempts = 100;

// An INI file named by its path; the text layout is IniDocument's. Every disk access goes
// through the FileOps it is given, which must outlive it. Its text is 8-bit, UTF-8 where it is
// text: a UTF-16 file with a byte-order mark is read as UTF-8 and saved in UTF-16 again (see
// TextEncoding.h), and a save that UTF-16 cannot hold throws IniWriteError.
//
// Naming touches no disk. The first read loads the file once; a file that is missing,
// unreadable, not a regular file or over kIniMaxFileSize reads as empty, so every read gives
// its default. Reading never writes or creates anything and never fails; a file that is there
// but cannot be read is told to the FileOps' Report.
//
// Writes are staged and reach the disk only through UpdateFile, as one replacement of the
// whole file: the new text goes to a temporary file beside it, is flushed, and is renamed over
// the old one. A file the user may not write (access with W_OK, so root and an ACL that allows
// it still may) is not replaced. Any failure leaves the old file as it was, removes the
// temporary file, tells the Report and throws IniWriteError. Reads see the staged writes.
class IniFile {
public:
    IniFile(std::string path, const FileOps& files);

    // The value, at most kIniMaxValueLength characters; def when the section or key is
    // missing. A key present with an empty value gives the empty text.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // The value by ParseIniInteger; def when it is missing or not an integer text.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t def) const;
    // ReadInteger with def as 1 or 0; true when not 0.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    // Throw IniWriteError at once for text that would not read back as written (a CR, LF or
    // NUL; see IniDocument::Storable): the file could otherwise gain lines nobody wrote.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Decimal, "-" for a negative number, no "+", no leading zeros.
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    // "1" or "0".
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // Staged like a write: the key is gone from the section (see IniDocument::Remove).
    void Remove(std::string_view section, std::string_view key);

    // Writes all staged writes as one atomic update; throws IniWriteError. A path that is a
    // symbolic link is written through: its target is replaced and the link stays.
    void UpdateFile();

    const std::string& Path() const { return path_; }

private:
    struct StagedWrite {
        std::string section, key;
        std::optional<std::string> value; // none: the key is removed
    };

    const IniDocument& Document() const;
    static void Apply(const StagedWrite& write, IniDocument& document);
    // Tells the Report that the save failed, and throws.
    [[noreturn]] void Fail(const FileCause& cause) const;

    std::string path_;
    const FileOps& files_;
    std::vector<StagedWrite> staged_;
    mutable std::optional<IniDocument> document_;
    mutable std::size_t applied_ = 0; // staged writes already in document_
};

} // namespace quorvane
