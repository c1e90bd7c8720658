#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// How the bytes of an INI file become the text the INI layer works on, and back.
//
// The program's text is 8-bit: values and file names are bytes, UTF-8 where they are text. A
// file that starts with a UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian), as
// a Windows editor may save one, is converted to UTF-8 when read and back to UTF-16 with the
// same mark when saved, so that it stays in the encoding it came in. Every other file is taken
// byte for byte, a UTF-8 byte-order mark included.
//
// A lone surrogate of a UTF-16 file (half of a pair, no character on its own) is held as the
// three bytes UTF-8 would give its code point, so that it is written back as it came: a file
// read and saved with no value changed comes back byte for byte.
enum class FileEncoding { Bytes, Utf16LE, Utf16BE };

struct DecodedText {
    FileEncoding encoding = FileEncoding::Bytes;
    std::string text; // without the UTF-16 byte-order mark
    // False for a UTF-16 file with an odd byte at its end: text lacks that byte, so the file
    // cannot be written back as it was.
    bool complete = true;
};

DecodedText DecodeFileText(std::string bytes);

// The bytes that hold text in the encoding, a UTF-16 byte-order mark first. nullopt when the
// encoding cannot carry the text: for UTF-16, text that is not UTF-8 (with lone surrogates as
// above, but never the two halves of a pair, which read back as one character).
std::optional<std::string> EncodeFileText(FileEncoding encoding, std::string_view text);

} // namespace quorvane
