#include "storage/IntegerText.h"

#include <gtest/gtest.h>

namespace {

using quorvane::ParseIniInteger;

struct IntegerCase {
    const char* text;
    std::optional<std::int32_t> value;
};

const IntegerCase kIntegerCases[] = {
    // decimal, with sign, leading zeros and leading spaces
    {"0", 0},
    {"16", 16},
    {"+5", 5},
    {"-1", -1},
    {"007", 7},
    {"-007", -7},
    {"   42", 42},
    {"2147483647", 2147483647},
    {"-2147483648", INT32_MIN},
    {"00000000000000000000000000012", 12},
    // decimal out of range
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    // the five hexadecimal markers, both letter cases of digits
    {"$7F", 127},
    {"x40", 64},
    {"X40", 64},
    {"0x40", 64},
    {"0X40", 64},
    {"0xaBcD", 0xABCD},
    {"$9A", 154},
    {"  $ff", 255},
    {"0x0000000000ff", 255},
    // two's complement from 0x80000000 up; nothing above 0xFFFFFFFF
    {"0x7FFFFFFF", 2147483647},
    {"0x80000000", INT32_MIN},
    {"$FFFFFFFF", -1},
    {"0xFFFFFFFF", -1},
    {"0x100000000", std::nullopt},
    // nothing, or a sign or marker without digits
    {"", std::nullopt},
    {"    ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"$", std::nullopt},
    {"x", std::nullopt},
    {"0x", std::nullopt},
    // a sign before a marker
    {"-$5", std::nullopt},
    {"+0x5", std::nullopt},
    {"-x5", std::nullopt},
    // anything after the digits, or white space other than the space before them
    {"5a", std::nullopt},
    {"5 ", std::nullopt},
    {"0x5g", std::nullopt},
    {"1.0", std::nullopt},
    {"1e3", std::nullopt},
    {"\t5", std::nullopt},
    {"- 5", std::nullopt},
    {"--5", std::nullopt},
    {"0b101", std::nullopt},
    {"abc", std::nullopt},
    {"yes", std::nullopt},
};

TEST(IntegerTextRule, EveryFormAndEveryFailure) {
    for (const IntegerCase& c : kIntegerCases)
        EXPECT_EQ(ParseIniInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(IntegerTextRule, NulInsideTextFails) {
    EXPECT_EQ(ParseIniInteger(std::string_view("5\0", 2)), std::nullopt);
}

} // namespace
