// The integer text rule against an oracle built on std::from_chars, plus its round trip.
#include "FuzzCheck.h"
#include "storage/IntegerText.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace {

// All of digits in the base, as one unsigned number; nullopt when anything is left over.
std::optional<std::uint64_t> Digits(std::string_view digits, int base) {
    // Refuses a bare marker or sign, and a second sign: "+-5" arrives here as "-5".
    if (digits.empty() || digits.front() == '-' || digits.front() == '+')
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // Too large even for 64 bits: the largest value stands in, which both range checks in Oracle
    // refuse.
    if (error == std::errc::result_out_of_range)
        return UINT64_MAX;
    // Parsing stops at the first foreign character, so "12a" ends early and is refused.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> Oracle(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    // No marker begins another, so their order is free. A match is final, and a sign cannot
    // precede one: "-0x10" reaches the decimal branch and fails at the x.
    for (std::string_view marker : {"0x", "0X", "$", "x", "X"}) {
        if (!text.starts_with(marker))
            continue;
        const auto value = Digits(text.substr(marker.size()), 16);
        if (!value || *value > 0xFFFFFFFFu)
            return std::nullopt;
        // Hex covers all 32 bits and wraps to signed: "$FFFFFFFF" gives -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
    }
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+')
        text.remove_prefix(1);
    const auto value = Digits(text, 10);
    // The negative side reaches one further: "-2147483648" passes, "2147483648" does not. Negating
    // in 64 bits keeps that last value from overflowing.
    if (!value || *value > (negative ? 2147483648u : 2147483647u))
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*value)
                                              : static_cast<std::int64_t>(*value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = quorvane::ParseIniInteger(text);
    // Compares refusals too: both must return nullopt for the same texts.
    FUZZ_CHECK(value == Oracle(text));
    if (value) {
        // The plain decimal form must parse to the same number, as "$10" gives 16 and so must
        // "16".
        FUZZ_CHECK(quorvane::ParseIniInteger(std::to_string(*value)) == value);
        FUZZ_CHECK(quorvane::ParseIniInteger(" " + std::string(text)) == value);
    }
    return 0;
}
