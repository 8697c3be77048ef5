/*
 * Checks two pure helpers of the settings loader by table: decode_pw, which turns the older Base64
 * password form into UTF-8 text, and is_truthy, which reduces a JSON value to a yes or no. Neither
 * reports an error: decode_pw answers an input it cannot use with an empty string.
 */
#include "settings/config.h"
#include "settings/decode_pw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvane::settings
{
namespace
{

TEST(DecodePw, Table)
{
    struct Case
    {
        const char* name;
        nlohmann::json input;
        std::string expected;
    };
    // Characters outside the alphabet are skipped, and decoding ends at complete padding, so
    // "cA==cGFz" gives "p". A group left unfinished discards everything, including whole groups
    // before it. The decoded bytes must also be valid UTF-8: "/w==" is the lone byte FF and "7aCA"
    // is ED A0 80, an encoded surrogate, so both give "".
    const std::vector<Case> cases = {
        {"canonical", "cGFzc3dvcmQ=", "password"},
        {"no padding needed", "cGFzcw==", "pass"},
        {"two pads", "cA==", "p"},
        {"Korean", "7ZWc6riAIOu5hOuwgOuyiO2YuA==",
         "\xED\x95\x9C\xEA\xB8\x80 \xEB\xB9\x84\xEB\xB0\x80\xEB\xB2\x88\xED\x98\xB8"},
        {"beyond U+FFFF", "8J+YgHg=", "\xF0\x9F\x98\x80x"},
        {"quote and backslash", "cCJ3XA==", "p\"w\\"},
        {"empty", "", ""},
        {"characters outside the alphabet skipped", " cGFz\nc3dv*cm\tQ= ", "password"},
        {"stray pad before a group", "=cGFz", "pas"},
        {"what follows the padding ignored", "cA==cGFz", "p"},
        {"incomplete group", "cGFzc3dvcmQ", ""},
        {"single data character", "c", ""},
        {"one pad short", "cA=", ""},
        {"pad after one data character", "c===", ""},
        {"data inside the padding", "cA=A=", ""},
        {"only skipped characters", "!!!", ""},
        {"not UTF-8", "/w==", ""},
        {"overlong form", "wIA=", ""},
        {"surrogate", "7aCA", ""},
        {"truncated sequence", "7Q==", ""},
        {"not a string: number", 5, ""},
        {"not a string: null", nullptr, ""},
        {"not a string: array", nlohmann::json::array({"cA=="}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_pw(c.input), c.expected);
    }
}

TEST(Truthiness, Table)
{
    struct Case
    {
        const char* json;
        bool truthy;
    };
    // Zero is false in each spelling, but 1e-300 is true, so a number must not be narrowed to an
    // integer or a float before the test. Strings and containers count by being non-empty,
    // whatever they hold.
    const std::vector<Case> cases = {
        {"false", false},
        {"null", false},
        {"0", false},
        {"-0", false},
        {"0.0", false},
        {"-0.0", false},
        {"\"\"", false},
        {"[]", false},
        {"{}", false},
        {"true", true},
        {"1", true},
        {"-1", true},
        {"0.5", true},
        {"1e-300", true},
        {"\"false\"", true},
        {"\"0\"", true},
        {"[0]", true},
        {"{\"a\": 0}", true},
        {"18446744073709551615", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(is_truthy(nlohmann::json::parse(c.json)), c.truthy);
    }
}

} // namespace
} // namespace lorvane::settings
