/*
 * Pins down the text helpers with tables of inputs and expected bytes: trimming and splitting,
 * percent and Base64 decoding, UTF-8 checks and repair, and the choice of a charset for a body.
 * Most tests loop over a local Case table and print the input or label of a failing row. The
 * helpers are tested apart from each other, but share one convention: bytes that cannot be decoded
 * as text become U+FFFD instead of failing the call, while malformed Base64 throws.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lorvane;
using platform::Base64Input;

namespace
{

using Lines = std::vector<std::string>;

TEST(TextTest, TrimRemovesOnlyTheLaunchersWhiteSpaceAtBothEnds)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    // Some literals are written in two pieces because a \x escape takes in every hex digit that
    // follows: joined, \x8B and the letter a would be read as a single escape.
    const std::vector<Case> cases = {
        {"  a b  ", "a b"},
        {"\n\n  first\n\n second \t\r\n", "first\n\n second"},
        {"\t\n\v\f\r \x1c\x1d\x1e\x1f", ""},
        {"", ""},
        // U+0085, U+00A0, U+1680, U+2000, U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
        {"\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80x\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9", "x"},
        {"\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80\xED\x95\x9C\xE3\x80\x80", "\xED\x95\x9C"},
        // U+200B and U+FEFF are not white space; U+180E neither.
        {"\xE2\x80\x8B"
         "a\xEF\xBB\xBF",
         "\xE2\x80\x8B"
         "a\xEF\xBB\xBF"},
        {" \xE1\xA0\x8E ", "\xE1\xA0\x8E"},
        // A byte that is not UTF-8 is kept as a character of its own.
        {" \xFF ", "\xFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::trim_white_space(c.in), c.out) << "input: " << c.in;
}

TEST(TextTest, SplitWhiteSpaceGivesTheWords)
{
    // The ideographic space U+3000 separates words like a blank does, and runs of blanks or blanks
    // at the ends give no empty words.
    EXPECT_EQ(platform::split_white_space("  8\xE3\x80\x80GB \t x "), (Lines{"8", "GB", "x"}));
    EXPECT_EQ(platform::split_white_space("6"), (Lines{"6"}));
    EXPECT_TRUE(platform::split_white_space(" \xC2\xA0 ").empty());
    EXPECT_TRUE(platform::split_white_space("").empty());
}

TEST(TextTest, SplitLinesAtEveryLineBoundary)
{
    struct Case
    {
        std::string in;
        Lines out;
    };
    // CR LF is one boundary, but two CRs are two, with an empty line between them. A boundary at
    // the end closes the last line and opens no new one, so a lone newline gives one empty line
    // and empty input gives none.
    const std::vector<Case> cases = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\vb\fc\x1c"
         "d\x1d"
         "e\x1e"
         "f",
         {"a", "b", "c", "d", "e", "f"}},
        {"a\xC2\x85"
         "b\xE2\x80\xA8"
         "c\xE2\x80\xA9"
         "d",
         {"a", "b", "c", "d"}},
        // U+001F and U+00A0 are white space but no line boundary.
        {"a\x1f"
         "b\xC2\xA0"
         "c",
         {"a\x1f"
          "b\xC2\xA0"
          "c"}},
        {"", {}},
        {"\n", {""}},
        {"last", {"last"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::split_lines(c.in), c.out) << "input: " << c.in;
}

TEST(TextTest, PercentDecodingOnceWithReplacementOfInvalidUtf8)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // Escapes are turned into bytes in a single pass, so %2525 stops at %25, and incomplete ones
    // stay as text. A cut-off sequence such as E2 82 becomes one U+FFFD, while FF FE becomes two.
    // Decoded slashes and dots come out as real ones, so a caller that needs a plain file name
    // must check the result, not the input.
    const std::vector<Case> cases = {
        {"Beta%20Mod%20%5Bbeta%5D.jar", "Beta Mod [beta].jar"},
        {"%e2%82%ac%E2%82%AC", "\xE2\x82\xAC\xE2\x82\xAC"},
        {"%E2%82", fffd},
        {"%FF%FE", fffd + fffd},
        {"a%E2%82b", "a" + fffd + "b"},
        {"%ED%A0%80", fffd + fffd + fffd}, // an encoded surrogate
        {"%2525", "%25"},
        {"a+b", "a+b"},
        {"%zz%4%", "%zz%4%"},
        {"%2e%2e", ".."},
        {"a%2Fb.jar", "a/b.jar"},
        {"\xED\x95\x9C%20\xEA\xB8\x80", "\xED\x95\x9C \xEA\xB8\x80"},
        {"%E2\xE2\x82\xAC", fffd + "\xE2\x82\xAC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::percent_decode(c.in), c.out) << "input: " << c.in;
}

TEST(TextTest, Base64DecodingIsStrictUnlessForeignCharactersAreSkipped)
{
    struct Case
    {
        std::string in;
        Base64Input input;
        bool ok;
        std::string out;
    };
    // Skipping foreign characters does not relax the padding: what remains must still form whole
    // groups of four, so aGVsbA fails in both modes. The output is bytes, not necessarily text: +
    // / 8 are 62, 63 and 60, whose bits join to FB FF.
    const std::vector<Case> cases = {
        {"aGVsbG8=", Base64Input::strict, true, "hello"},
        {"aGVsbA==", Base64Input::strict, true, "hell"},
        {"aGVs", Base64Input::strict, true, "hel"},
        {"7ZWc6riA", Base64Input::strict, true, "\xED\x95\x9C\xEA\xB8\x80"},
        {"+/8=", Base64Input::strict, true, "\xFB\xFF"},
        {"", Base64Input::strict, true, ""},
        {"aGVs\nbA==", Base64Input::strict, false, ""},
        {"aGVs\nbA==", Base64Input::skip_foreign, true, "hell"},
        {" a G V s * ", Base64Input::skip_foreign, true, "hel"},
        {"aGVsbA=", Base64Input::strict, false, ""},
        {"aGVsbA", Base64Input::skip_foreign, false, ""},
        {"aGVsbA==aGVs", Base64Input::strict, false, ""},
        {"aG=s", Base64Input::strict, false, ""},
        {"a===", Base64Input::strict, false, ""},
        {"====", Base64Input::strict, false, ""},
        {"aGVs-_==", Base64Input::strict, false, ""},
    };
    for (const auto& c : cases) {
        if (c.ok)
            EXPECT_EQ(platform::base64_decode(c.in, c.input), c.out) << "input: " << c.in;
        else
            EXPECT_THROW(platform::base64_decode(c.in, c.input), platform::Base64Error) << "input: " << c.in;
    }
}

TEST(TextTest, Utf8Validity)
{
    EXPECT_TRUE(platform::is_valid_utf8("plain \xED\x95\x9C \xF0\x9F\x98\x80"));
    // In order: two overlong forms, a surrogate, a value above U+10FFFF, a cut-off sequence and a
    // lone continuation byte.
    for (const std::string bad :
         {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"})
        EXPECT_FALSE(platform::is_valid_utf8(bad)) << bad;
    EXPECT_EQ(platform::repair_utf8("a\xF0\x9F\x98"
                                    "b"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(TextTest, CharsetOfContentType)
{
    EXPECT_EQ(platform::charset_of("text/plain; charset=EUC-KR"), "euc-kr");
    EXPECT_EQ(platform::charset_of("Text/Plain;Charset=\"UTF-8\""), "utf-8");
    // Other parameters are passed over, and blanks around the equals sign and the value are
    // dropped.
    EXPECT_EQ(platform::charset_of("text/plain; format=flowed; charset = iso-8859-1 "), "iso-8859-1");
    EXPECT_EQ(platform::charset_of("text/plain"), "");
    EXPECT_EQ(platform::charset_of(""), "");
}

TEST(TextTest, DecodesTextByItsDeclaredCharset)
{
    const std::string euc_kr = "\xC7\xD1\xB1\xDB \xB0\xF8\xC1\xF6"; // "한글 공지" in EUC-KR
    const std::string utf8 = "\xED\x95\x9C\xEA\xB8\x80 \xEA\xB3\xB5\xEC\xA7\x80";
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case
    {
        std::string body;
        std::string content_type;
        std::string out;
    };
    // Without a declared charset, UTF-8 is tried first, then CP949, then UTF-8 with replacement.
    // The Korean sample cannot pass as UTF-8: C7 opens a two-byte sequence and D1 is no
    // continuation byte. After a bad byte decoding resumes at the next one, so the syllable behind
    // FF is kept.
    const std::vector<Case> cases = {
        {euc_kr, "text/plain; charset=EUC-KR", utf8},
        {euc_kr, "text/plain; charset=\"euc-kr\"", utf8},
        {euc_kr, "text/plain; charset=ks_c_5601-1987", utf8},
        {euc_kr, "text/plain", utf8}, // not UTF-8, so CP949
        {euc_kr, "", utf8},
        {utf8, "text/plain", utf8},
        {utf8, "text/plain; charset=utf-8", utf8},
        // "똠방" exists in CP949 only, beyond EUC-KR.
        {"\x8C\x63\xB9\xE6", "text/plain; charset=euc-kr", "\xEB\x98\xA0\xEB\xB0\xA9"},
        {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
        {"caf\xE9", "text/plain; charset=latin1", "caf\xC3\xA9"},
        // Bytes the declared set does not allow become U+FFFD.
        {"a\xFF"
         "b",
         "text/plain; charset=utf-8", "a" + fffd + "b"},
        {"\xC7\xD1\xFF\xB1\xDB", "text/plain; charset=euc-kr", "\xED\x95\x9C" + fffd + "\xEA\xB8\x80"},
        // Neither UTF-8 nor CP949: UTF-8 with replacement.
        {"a\xFF\xFF", "", "a" + fffd + fffd},
        {"", "text/plain; charset=euc-kr", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::decode_text(c.body, c.content_type), c.out) << c.content_type;
}

TEST(TextTest, ACharsetOffTheListReadsAsUndeclared)
{
    // A server's label never picks a converter: anything but the sets Korean servers send is read
    // as if nothing were declared.
    const std::string euc_kr = "\xC7\xD1\xB1\xDB"; // "한글" in EUC-KR
    const std::string utf8 = "\xED\x95\x9C\xEA\xB8\x80";
    for (const char* label :
         {"x-no-such-set", "\"utf-16//TRANSLIT\"", "utf-7", "shift_jis", "utf-16le", "ibm037", "us-ascii"}) {
        const std::string type = std::string("text/plain; charset=") + label;
        EXPECT_EQ(platform::decode_text(euc_kr, type), utf8) << label;
        EXPECT_EQ(platform::decode_text(utf8, type), utf8) << label;
        // Plain ASCII that a UTF-7 converter would change; getting it back untouched shows that
        // the label selected none.
        EXPECT_EQ(platform::decode_text("+AGEAYgBj-", type), "+AGEAYgBj-") << label;
    }
    // A label that is on the list: in windows-1252 the byte 80 is the euro sign, whereas
    // ISO-8859-1 has a control character there.
    EXPECT_EQ(platform::decode_text("\x80 caf\xE9", "text/plain; charset=windows-1252"),
              "\xE2\x82\xAC caf\xC3\xA9");
}

TEST(TextTest, PathsFromAndToUtf8)
{
    const std::string name = "\xED\x95\x9C \xEA\xB8\x80.jar";
    EXPECT_EQ(platform::path_utf8(platform::utf8_path(name)), name);
}

} // namespace
