#pragma once
// Whether a text a player sees is written for a Korean reader.

#include <gtest/gtest.h>

#include <string_view>

namespace lorvane::test
{

// Success when `text` holds Hangul and no English sentence: no three English words in a row. Parts
// quoted from elsewhere do not count: paths, URLs and names (a word with '/', '.', ':', digits and
// the like is no English word), the support note "(curl 오류 ...)", and what follows
// "마지막 출력:" (a program's own output, quoted for an admin).
// Usage: EXPECT_TRUE(reads_as_korean(reason));
::testing::AssertionResult reads_as_korean(std::string_view text);

} // namespace lorvane::test
