#include "platform/files.h"
#include "platform/hashing.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace lorvane;
namespace fs = std::filesystem;

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporary)
{
    test::TempDir dir;
    const fs::path target = dir / "sub" / "a.json";
    platform::write_file_atomic(target, "one");
    platform::write_file_atomic(target, "two");
    EXPECT_EQ(platform::read_file(target), "two");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(target.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(Files, SafeJoinRefusesEscapes)
{
    const fs::path base = "/base/dir";
    EXPECT_EQ(platform::safe_join(base, "a/b.jar"), fs::path("/base/dir/a/b.jar"));
    EXPECT_EQ(platform::safe_join(base, "a/./b"), fs::path("/base/dir/a/b"));
    for (const char* bad : {"", "..", "../x", "a/../../x", "/etc/passwd", "a/..", "C:/x", "a\\..\\x", "\\x"})
        EXPECT_THROW(platform::safe_join(base, bad), std::runtime_error) << bad;
}

TEST(Hashing, KnownDigests)
{
    EXPECT_EQ(platform::sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(platform::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    test::TempDir dir;
    platform::write_file_atomic(dir / "f", "abc");
    EXPECT_EQ(platform::file_hex_digest(dir / "f", platform::HashKind::sha1),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
}
