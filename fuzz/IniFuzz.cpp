// The INI reader and editor on arbitrary text: no lookup crashes, a write reads back as
// written, a removed key reads as missing, no other entry's value changes, and the file's
// encoding carries the text both ways.
#include "FuzzCheck.h"
#include "storage/IniDocument.h"
#include "storage/TextEncoding.h"

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(16);
    const std::string key = input.ConsumeRandomLengthString(16);
    const std::string value = input.ConsumeRandomLengthString(64);
    const std::string otherSection = input.ConsumeRandomLengthString(16);
    const std::string otherKey = input.ConsumeRandomLengthString(16);
    // The file's bytes in the text the document works on: a UTF-16 file that is whole encodes
    // back to the very same bytes.
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const quorvane::DecodedText decoded = quorvane::DecodeFileText(bytes);
    if (decoded.complete)
        FUZZ_CHECK(quorvane::EncodeFileText(decoded.encoding, decoded.text) == bytes);
    const quorvane::IniDocument original(decoded.text);

    const auto otherBefore = original.Find(otherSection, otherKey);
    original.Find(section, key);
    for (const char* probe : {"Active", "Channel", "Message"})
        original.Find("Button0", probe);

    const bool other = !(SameName(section, otherSection) && SameName(key, otherKey));
    quorvane::IniDocument removed = original;
    removed.Remove(section, key);
    FUZZ_CHECK(!removed.Find(section, key));
    FUZZ_CHECK(!quorvane::IniDocument(removed.Text()).Find(section, key));
    if (other)
        FUZZ_CHECK(removed.Find(otherSection, otherKey) == otherBefore);

    if (!quorvane::IniDocument::Storable(section, key, value))
        return 0;
    quorvane::IniDocument updated = original;
    updated.Set(section, key, value);
    const auto readBack = updated.Find(section, key);
    FUZZ_CHECK(readBack && *readBack == value);

    if (other) {
        const auto otherAfter = updated.Find(otherSection, otherKey);
        FUZZ_CHECK(otherBefore.has_value() == otherAfter.has_value());
        FUZZ_CHECK(!otherBefore || *otherBefore == *otherAfter);
    }
    // The edited text parses to the same thing from scratch.
    const quorvane::IniDocument reparsed(updated.Text());
    const auto again = reparsed.Find(section, key);
    FUZZ_CHECK(again && *again == value);

    // Saved in the file's encoding, it reads back as the same text; only UTF-16 may refuse it.
    const auto encoded = quorvane::EncodeFileText(decoded.encoding, updated.Text());
    FUZZ_CHECK(encoded || decoded.encoding != quorvane::FileEncoding::Bytes);
    if (encoded)
        FUZZ_CHECK(quorvane::DecodeFileText(*encoded).text == updated.Text());
    return 0;
}
