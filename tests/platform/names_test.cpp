/*
 * Checks one table of file names against the rules for portable names, then against safe_join,
 * which has to apply the same rules inside longer paths. Each row holds the expected verdict for
 * two character sets, so one table drives both tests. The results must not depend on the system
 * running them.
 */
#include "platform/files.h"
#include "platform/names.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

struct NameCase
{
    // A std::string rather than a C string, so that the row with an embedded NUL keeps all three
    // of its bytes.
    std::string name;
    bool windows;          // a name under NameCharacters::windows
    // The looser set: no row is true under windows and false here, while "a<b" is false there and
    // true here.
    bool separators_colon; // a name under NameCharacters::separators_and_colon (mod files)
};

// Every rule of Windows, on every system; the mod-file variant differs only in < > " | ? * and the
// control characters other than NUL.
const std::vector<NameCase> NAME_CASES = {
    {"alpha-1.0.jar", true, true},
    {"1.20.1-forge-47.4.10", true, true},
    {"\xED\x95\x9C\xEA\xB8\x80 \xEB\xAA\xA8\xEB\x93\x9C.jar", true, true}, // Hangul and a space
    {".hidden", true, true},
    {"a..b", true, true},
    {" lead", true, true},
    {"CONSOLE.jar", true, true},
    {"COM10", true, true},
    {"LPT", true, true},
    {"xNUL", true, true},
    {"NULL", true, true},
    {"com1x.jar", true, true},
    {"", false, false},
    {".", false, false},
    {"..", false, false},
    {"a/b", false, false},
    {"a\\b", false, false},
    {"a:b", false, false},
    {"C:", false, false},
    {std::string("a\0b", 3), false, false},
    {"a<b", false, true},
    {"a>b", false, true},
    {"a\"b", false, true},
    {"a|b", false, true},
    {"a.jar?v=2", false, true},
    {"a*", false, true},
    {"tab\there", false, true},
    {"line\nbreak", false, true},
    {"\x1f", false, true},
    {"trailing.", false, false},
    {"trailing ", false, false},
    {"CON", false, false},
    {"con", false, false},
    {"Con.txt", false, false},
    {"CON .jar", false, false},
    {"prn.tar.gz", false, false},
    {"AUX", false, false},
    {"nul", false, false},
    {"COM0", false, false},
    {"com9.jar", false, false},
    {"LPT1", false, false},
    {"lpt9.zip", false, false},
    {"COM\xC2\xB9", false, false},   // COM¹
    {"lpt\xC2\xB2.x", false, false}, // LPT²
    {"LPT\xC2\xB3", false, false},   // LPT³
    {"CONIN$", false, false},
    {"conout$.log", false, false},
};

} // namespace

TEST(Names, WindowsRulesOnEverySystem)
{
    for (const auto& c : NAME_CASES) {
        // Without a second argument the stricter windows set applies.
        EXPECT_EQ(platform::is_portable_name(c.name), c.windows) << c.name;
        EXPECT_EQ(platform::is_portable_name(c.name, platform::NameCharacters::separators_and_colon),
                  c.separators_colon)
            << c.name;
        // name_problem must agree with the check above: it returns empty text exactly for the
        // names that are accepted.
        EXPECT_EQ(platform::name_problem(c.name).empty(), c.windows) << c.name;
    }
}

TEST(Names, SafeJoinAppliesThemToEverySegment)
{
    const fs::path base = "/base";
    for (const auto& c : NAME_CASES) {
        // These would not test the name itself: an empty one or "." is dropped from the path, and
        // "a/b" splits into two good segments. ".." stays in and must be refused.
        if (c.name.empty() || c.name == "." || c.name.find('/') != std::string::npos)
            continue; // no segment of its own
        // Tries the name alone, in the middle and at the end, so a check of only the first or last
        // segment would be caught.
        for (const std::string& relative : {c.name, "lib/" + c.name + "/x.jar", "lib/x/" + c.name}) {
            // The windows column decides, so safe_join refuses "a<b" although the looser set
            // allows it.
            if (c.windows)
                EXPECT_NO_THROW(platform::safe_join(base, relative)) << relative;
            else
                EXPECT_THROW(platform::safe_join(base, relative), std::runtime_error) << relative;
        }
    }
    // "." and empty segments are dropped; the rest stays as given.
    EXPECT_EQ(platform::safe_join(base, "a//./b"), fs::path("/base/a/b"));
    // The expected path goes through utf8_path, because a plain narrow string would be read in the
    // system's own encoding on Windows.
    EXPECT_EQ(platform::safe_join(base, "\xED\x95\x9C/b"), base / platform::utf8_path("\xED\x95\x9C") / "b");
}
