/*
 * Exercises atomic writes, path joining, digests, temporary part files and error wording, using
 * real files in a temporary folder wherever a disk is involved. A PartFile goes through write,
 * finish and commit in that order, and the target keeps its old content until commit. The failure
 * tests leave the object early, then list the folder and reread the target to show that nothing
 * was left behind or changed. The two Hangul helpers serve the tests that check names and messages
 * as UTF-8.
 */
#include "platform/error_text.h"
#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/text.h"
#include "platform/utf8.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace lorvane;
namespace fs = std::filesystem;

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporary)
{
    test::TempDir dir;
    const fs::path target = dir / "sub" / "a.json";
    // Nothing here creates "sub", so the first write also has to make the parent folder; the
    // second has to replace a file that already exists.
    platform::write_file_atomic(target, "one");
    platform::write_file_atomic(target, "two");
    EXPECT_EQ(platform::read_file(target), "two");
    // Counts what shares the folder with the target: a temporary file left by either write would
    // make this 2.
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
    // Escaping is not the only ground for refusal: "a/.." stays inside but names the base itself,
    // and the drive and backslash forms are refused on POSIX too, where they would be ordinary
    // file names.
    for (const char* bad : {"", "..", "../x", "a/../../x", "/etc/passwd", "a/..", "C:/x", "a\\..\\x", "\\x"})
        EXPECT_THROW(platform::safe_join(base, bad), std::runtime_error) << bad;
}

TEST(Hashing, KnownDigests)
{
    EXPECT_EQ(platform::sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(platform::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    test::TempDir dir;
    // The file holds the same three bytes as the string hashed above, so reading from disk must
    // give the same digest.
    platform::write_file_atomic(dir / "f", "abc");
    EXPECT_EQ(platform::file_hex_digest(dir / "f", platform::HashKind::sha1),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
}

namespace
{

// Written as bytes, so the value is UTF-8 whatever character set the compiler uses: two syllables
// of three bytes each.
const std::string HANGUL = "\xED\x95\x9C\xEA\xB8\x80"; // 한글

// Directory order is unspecified, so the result suits comparison with a list of one name; a test
// expecting several would have to sort first.
std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(platform::path_utf8(e.path().filename()));
    return names;
}

} // namespace

TEST(PartFile, CommitMovesTheWholeFileIntoPlace)
{
    test::TempDir dir;
    const fs::path folder = dir / platform::utf8_path(HANGUL + " folder");
    fs::create_directories(folder);
    const fs::path target = folder / platform::utf8_path(HANGUL + ".json");
    platform::write_file_atomic(target, "old");
    {
        platform::PartFile part(target);
        EXPECT_EQ(part.path().parent_path(), folder);
        EXPECT_TRUE(platform::is_temp_name(part.path().filename()));
        const std::string big(200000, 'x'); // more than the buffer, in one piece and in small ones
        part.write(big);
        for (int i = 0; i < 1000; ++i)
            part.write("0123456789");
        EXPECT_EQ(platform::read_file(target), "old"); // nothing visible before the commit
        // finish comes before the size check because small writes may still sit in the buffer; the
        // total is 200000 + 1000 * 10 = 210000 bytes.
        part.finish(platform::PartFile::Sync::to_disk);
        EXPECT_EQ(platform::read_file(part.path()).size(), 210000u); // whole before it moves
        part.commit();
    }
    EXPECT_EQ(platform::read_file(target).size(), 210000u);
    // One name in the list proves two things: the target is there, and the temporary name went
    // away with the commit.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{HANGUL + ".json"});
}

TEST(PartFile, EveryFailurePathRemovesTheTemporaryFile)
{
    test::TempDir dir;
    const fs::path target = dir / "t.bin";
    platform::write_file_atomic(target, "old");
    // An exception between writes, one after finish, and an object that is simply dropped.
    EXPECT_THROW(
        {
            platform::PartFile part(target);
            part.write("partial");
            throw std::runtime_error("transfer broke off");
        },
        std::runtime_error);
    // Here the data is complete and finished, yet unwinding must still remove it: only commit may
    // make the file stay.
    EXPECT_THROW(
        {
            platform::PartFile part(target);
            part.write("whole");
            part.finish(platform::PartFile::Sync::none);
            throw std::runtime_error("digest refused");
        },
        std::runtime_error);
    {
        platform::PartFile part(target);
        part.write("never committed");
    }
    // One check covers all three attempts, since a temporary file left by any of them would add a
    // second name.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.bin"});
    EXPECT_EQ(platform::read_file(target), "old");
}

TEST(PartFile, FailuresNameTheFolderInUtf8)
{
    test::TempDir dir;
    const fs::path missing = dir / platform::utf8_path(HANGUL) / "t.bin"; // its folder does not exist
    try {
        // The constructor itself has to throw, because it creates the temporary file at once;
        // reaching the next line means a missing folder went unnoticed.
        platform::PartFile part(missing);
        FAIL() << "created a file in a missing folder";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        // The message must carry three parts: that the file cannot be written, the folder's name
        // in readable UTF-8, and the system's reason, that the file or folder does not exist.
        EXPECT_NE(what.find("파일을 쓸 수 없습니다"), std::string::npos) << what;
        EXPECT_NE(what.find(HANGUL), std::string::npos) << what;
        EXPECT_NE(what.find("해당 파일이나 폴더가 없어"), std::string::npos) << what;
    }
}

#ifndef _WIN32
TEST(PartFile, NeverOpensWhatStandsAtItsName)
{
    // A link planted at the temporary name (to a file, or dangling) and a leftover file are refused,
    // never written through, and left as they were.
    test::TempDir dir;
    const fs::path victim = dir / "victim";
    platform::write_file_atomic(victim, "precious");
    const fs::path target = dir / "t.bin";
    // The constructor taking two paths uses this name as given, which lets the test put something
    // there beforehand.
    const fs::path temp = dir / ".t.bin.1-2-3.part";
    const fs::path nowhere = dir / "created-through-link";
    for (const int kind : {0, 1, 2}) {
        if (kind == 0)
            fs::create_symlink(victim, temp);
        else if (kind == 1)
            fs::create_symlink(nowhere, temp);
        else
            platform::write_file_atomic(temp, "leftover");
        EXPECT_THROW(platform::PartFile(target, temp), std::runtime_error) << kind;
        // symlink_status looks at the link itself; a plain exists() follows it and would report
        // false for the dangling link of kind 1.
        EXPECT_TRUE(fs::exists(fs::symlink_status(temp))) << kind; // what stood there stays
        // Removes the link, not what it points to, and frees the name: the next create_symlink
        // would throw if something still stood there.
        fs::remove(temp);
    }
    EXPECT_EQ(platform::read_file(victim), "precious");
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_FALSE(fs::exists(target));
}
#endif

TEST(ErrorText, SystemDescriptionsAreUtf8AndPathsStayWhole)
{
    for (const int err : {ENOENT, EACCES, EEXIST, ENOSPC}) {
        const std::string text = platform::errno_text(err);
        EXPECT_FALSE(text.empty()) << err;
        EXPECT_TRUE(platform::is_valid_utf8(text)) << err;
        // The same number wrapped in a std::error_code must give the same words, so both routes to
        // a message agree.
        EXPECT_EQ(platform::error_text(std::error_code(err, std::generic_category())), text) << err;
    }
    test::TempDir dir;
    const fs::path missing = dir / platform::utf8_path(HANGUL) / "x";
    try {
        (void)fs::file_size(missing);
        FAIL() << "a missing file has a size";
    } catch (const fs::filesystem_error& e) {
        // The exception carries the path separately from its code, and the reason must show that
        // path whole, Hangul folder included.
        const std::string text = platform::failure_reason(e);
        EXPECT_NE(text.find(platform::path_utf8(missing)), std::string::npos) << text;
        EXPECT_NE(text.find("해당 파일이나 폴더가 없어"), std::string::npos) << text;
    }
    // An exception without a path or code passes its own message through unchanged.
    EXPECT_EQ(platform::failure_reason(std::runtime_error("plain \xED\x95\x9C")), "plain \xED\x95\x9C");
}
