/*
 * Judges whether a message reads as Korean. A copy of the text first loses its quoted parts, then
 * has to hold a Hangul code point, and last is split at whitespace so that runs of English words
 * can be counted. The order matters: Hangul inside a quoted part does not help a message pass, and
 * English inside one does not make it fail.
 */
#include "support/korean_text.h"

#include <string>
#include <vector>

namespace lorvane::test
{
namespace
{

// Writing the bound as i + 2 keeps both continuation reads inside the text and does not wrap when
// it is empty.
bool has_hangul(std::string_view text)
{
    // U+AC00..U+D7A3 (syllables) and U+3131..U+318E (letters), as UTF-8.
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if ((b0 & 0xF0) != 0xE0)
            continue;
        // Joins 4, 6 and 6 payload bits: ED 95 9C gives 0xD000 + 0x540 + 0x1C = 0xD55C, a
        // syllable.
        const char32_t cp = (static_cast<char32_t>(b0 & 0x0F) << 12) |
                            (static_cast<char32_t>(static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                            static_cast<char32_t>(static_cast<unsigned char>(text[i + 2]) & 0x3F);
        if ((cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0x3131 && cp <= 0x318E))
            return true;
    }
    return false;
}

// A word of English prose: ASCII letters only once the punctuation around it is taken off.
bool is_english_word(std::string_view token)
{
    const std::string_view edge = ".,;:!?()'\"[]";
    while (!token.empty() && edge.find(token.front()) != std::string_view::npos)
        token.remove_prefix(1);
    while (!token.empty() && edge.find(token.back()) != std::string_view::npos)
        token.remove_suffix(1);
    // Bare punctuation such as "..." ends up here and so breaks a run of English words.
    if (token.empty())
        return false;
    for (const char c : token)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\''))
            return false;
    return true;
}

} // namespace

::testing::AssertionResult reads_as_korean(std::string_view text)
{
    std::string own(text);
    if (const size_t quoted = own.find("마지막 출력:"); quoted != std::string::npos)
        own.erase(quoted);
    // Each pass erases the note it found, so the search can start over; an unclosed note goes to
    // the end of the text.
    for (size_t note = own.find("(curl 오류"); note != std::string::npos; note = own.find("(curl 오류")) {
        const size_t end = own.find(')', note);
        own.erase(note, end == std::string::npos ? std::string::npos : end - note + 1);
    }
    if (!has_hangul(own))
        return ::testing::AssertionFailure() << "no Hangul in \"" << text << "\"";
    int run = 0;
    std::string words;
    size_t at = 0;
    while (at < own.size()) {
        const size_t start = own.find_first_not_of(" \t\r\n", at);
        if (start == std::string::npos)
            break;
        size_t end = own.find_first_of(" \t\r\n", start);
        if (end == std::string::npos)
            end = own.size();
        const std::string_view token = std::string_view(own).substr(start, end - start);
        if (is_english_word(token)) {
            words += (run++ ? " " : "") + std::string(token);
            if (run >= 3)
                return ::testing::AssertionFailure()
                       << "an English sentence (\"" << words << "...\") in \"" << text << "\"";
        } else {
            run = 0;
            words.clear();
        }
        at = end;
    }
    return ::testing::AssertionSuccess() << "\"" << text << "\" reads as Korean";
}

} // namespace lorvane::test
