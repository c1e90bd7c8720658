/*
 * Converts between the bytes on disk and the 8-bit text the INI layer edits. DecodeFileText
 * chooses the encoding from the first two bytes, and the caller hands that same encoding back to
 * EncodeFileText when saving. The UTF-16 paths go through code points: AppendUtf8 writes them as
 * UTF-8 on the way in, NextCodePoint reads them on the way out. Both let surrogate code points
 * through, which is what makes lone halves survive a round trip.
 */
#include "storage/TextEncoding.h"

#include <cstdint>

namespace quorvane {
namespace {

bool IsHighSurrogate(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Does not check code: surrogates are written as three bytes like their neighbours, and the caller
// keeps to 0x10FFFF. For example 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void AppendUnit(std::string& out, std::uint32_t unit, bool bigEndian) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

// The code point of the UTF-8 sequence at text[pos], in shortest form, advancing pos; a
// surrogate code point counts (it stands for a lone surrogate). nullopt for anything else.
std::optional<std::uint32_t> NextCodePoint(std::string_view text, std::size_t& pos) {
    // char may be signed, and then a lead byte such as 0xE2 would compare as negative.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    // Length, the lead byte's payload bits and the least code point of that length.
    struct Form {
        std::uint8_t first, last;
        std::size_t length;
        std::uint8_t payload;
        std::uint32_t least;
    };
    // C0 and C1 are left out because they could only start an overlong form, and F5 and above
    // because they would pass 0x10FFFF.
    constexpr Form kForms[] = {
        {0xC2, 0xDF, 2, 0x1F, 0x80},
        {0xE0, 0xEF, 3, 0x0F, 0x800},
        {0xF0, 0xF4, 4, 0x07, 0x10000},
    };
    for (const Form& form : kForms) {
        if (lead < form.first || lead > form.last)
            continue;
        // Needs pos below text.size(), which the caller's loop condition ensures; the subtraction
        // then cannot wrap.
        if (text.size() - pos < form.length)
            return std::nullopt;
        std::uint32_t code = lead & form.payload;
        for (std::size_t i = 1; i < form.length; ++i) {
            if ((byte(pos + i) & 0xC0) != 0x80)
                return std::nullopt;
            code = (code << 6) | (byte(pos + i) & 0x3F);
        }
        // Rejects overlong forms that the lead byte alone does not reveal: E0 80 80 decodes to 0,
        // below the least value 0x800. Accepting them would save different text from what was
        // read.
        if (code < form.least || code > 0x10FFFF)
            return std::nullopt;
        pos += form.length;
        return code;
    }
    return std::nullopt;
}

std::optional<std::string> EncodeUtf16(std::string_view text, bool bigEndian) {
    std::string out;
    // An upper bound: ASCII doubles in size, longer sequences grow less or not at all, and 2 bytes
    // go to the mark.
    out.reserve(2 + text.size() * 2);
    AppendUnit(out, 0xFEFF, bigEndian);
    bool afterHighSurrogate = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto code = NextCodePoint(text, pos);
        if (!code)
            return std::nullopt;
        // Two halves written one after the other would read back as the character they make.
        if (afterHighSurrogate && IsLowSurrogate(*code))
            return std::nullopt;
        afterHighSurrogate = IsHighSurrogate(*code);
        if (*code < 0x10000) {
            AppendUnit(out, *code, bigEndian);
        } else {
            // For 0x1F600 the offset is 0xF600; its upper bits 0x3D give D83D and its lower ten
            // bits 0x200 give DE00.
            AppendUnit(out, 0xD800 + ((*code - 0x10000) >> 10), bigEndian);
            AppendUnit(out, 0xDC00 + ((*code - 0x10000) & 0x3FF), bigEndian);
        }
    }
    return out;
}

DecodedText DecodeUtf16(const std::string& bytes, FileEncoding encoding) {
    const bool bigEndian = encoding == FileEncoding::Utf16BE;
    const auto unitAt = [&](std::size_t i) {
        const auto first = static_cast<std::uint8_t>(bytes[i]);
        const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
        return static_cast<std::uint32_t>(bigEndian ? first << 8 | second : second << 8 | first);
    };
    DecodedText decoded{encoding, {}, bytes.size() % 2 == 0};
    decoded.text.reserve(bytes.size());
    // Rounds down to whole units, so unitAt never reads past the end when an odd byte is left
    // over.
    const std::size_t end = bytes.size() - bytes.size() % 2;
    // Starts after the mark. The caller has matched both of its bytes, so the size is at least 2.
    for (std::size_t i = 2; i < end; i += 2) {
        const std::uint32_t unit = unitAt(i);
        // A high half without a low half behind it, or at the end of the data, falls to the else
        // branch and is kept as a lone surrogate.
        if (IsHighSurrogate(unit) && i + 2 < end && IsLowSurrogate(unitAt(i + 2))) {
            AppendUtf8(decoded.text, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00));
            // Skips the low half as well; the loop's own step covers the high one.
            i += 2;
        } else {
            AppendUtf8(decoded.text, unit);
        }
    }
    return decoded;
}

} // namespace

DecodedText DecodeFileText(std::string bytes) {
    if (bytes.starts_with("\xFF\xFE"))
        return DecodeUtf16(bytes, FileEncoding::Utf16LE);
    if (bytes.starts_with("\xFE\xFF"))
        return DecodeUtf16(bytes, FileEncoding::Utf16BE);
    return DecodedText{FileEncoding::Bytes, std::move(bytes), true};
}

std::optional<std::string> EncodeFileText(FileEncoding encoding, std::string_view text) {
    switch (encoding) {
    case FileEncoding::Utf16LE:
        return EncodeUtf16(text, false);
    case FileEncoding::Utf16BE:
        return EncodeUtf16(text, true);
    case FileEncoding::Bytes:
        break;
    }
    return std::string(text);
}

} // namespace quorvane
