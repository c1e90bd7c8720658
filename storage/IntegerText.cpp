/*
 * Turns the text of an INI value into a 32-bit integer, or into nullopt when the text breaks the
 * grammar. ParseIniInteger skips the spaces, picks the base from the first characters and hands
 * the rest to ParseHex or ParseDecimal, which accept nothing but digits up to the end.
 */
#include "storage/IntegerText.h"

namespace quorvane {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsDecimal(char c) {
    return c >= '0' && c <= '9';
}

std::optional<std::int32_t> ParseHex(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(d);
        // Checked after each digit, so value enters the next step at 0xFFFFFFFF at most and the
        // 64-bit sum cannot overflow, however long the text is.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    // "FFFFFFFF" comes out as -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::optional<std::int32_t> ParseDecimal(std::string_view digits, bool negative) {
    if (digits.empty())
        return std::nullopt;
    // The negative range reaches one further: "-2147483648" is taken, "2147483648" is not.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (char c : digits) {
        if (!IsDecimal(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace

std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(start);

    // The sign is tested first, so "-$10" goes to ParseDecimal and fails at the '$'.
    if (text.front() == '+' || text.front() == '-')
        return ParseDecimal(text.substr(1), text.front() == '-');
    if (text.front() == '$' || text.front() == 'x' || text.front() == 'X')
        return ParseHex(text.substr(1));
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseHex(text.substr(2));
    return ParseDecimal(text, false);
}

} // namespace quorvane
