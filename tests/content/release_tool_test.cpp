/*
 * Runs the release tool as a separate process and checks its files and output with the launcher's
 * own library code. The steps build on one another: the key made first signs the document, the
 * public text printed with it verifies that document, and the refused calls at the end aim at the
 * same document to show that it survives them.
 */
#include "content/release.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

// The path of the built tool, put in by the build as a macro.
const std::string TOOL = LORVANE_RELEASE_BIN;

// The round a community makes: a key, a signed document for a package file, the document checked
// with the public key the build carries.
TEST(ReleaseToolTest, MakesAKeyAndSignsADocumentTheLauncherAccepts)
{
    test::TempDir dir("lorvane-release-tool");
    const fs::path key_file = dir / "update-key";
    const test::CliRun keygen = test::run_cli(TOOL, {"keygen", key_file.string()}, dir.path());
    ASSERT_EQ(keygen.status, 0) << keygen.err;
    // The first output line is the public key alone. Its 32 bytes make 44 Base64 characters:
    // eleven groups of four, the last one padded.
    const std::string public_text = keygen.out.substr(0, keygen.out.find('\n'));
    ASSERT_EQ(public_text.size(), 44U) << keygen.out;
    // The private key may be read and written by its owner and by nobody else.
    EXPECT_EQ(fs::status(key_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string private_text = platform::read_file(key_file);

    // A second keygen never replaces the key.
    EXPECT_EQ(test::run_cli(TOOL, {"keygen", key_file.string()}, dir.path()).status, 1);
    EXPECT_EQ(platform::read_file(key_file), private_text);
    const test::CliRun again = test::run_cli(TOOL, {"public-key", key_file.string()}, dir.path());
    // The public key can be recovered from the private key file, so losing the keygen output loses
    // nothing.
    EXPECT_EQ(again.out, public_text + "\n");

    const std::string bytes(70000, 'p');
    platform::write_file_atomic(dir / "setup.exe", bytes);
    const fs::path document = dir / "release.json";
    const test::CliRun sign =
        test::run_cli(TOOL,
                      {"sign", key_file.string(), "0.3.1", document.string(), "windows-x64",
                       "https://files.example/1/lorvane-launcher/setup.exe", (dir / "setup.exe").string()},
                      dir.path());
    ASSERT_EQ(sign.status, 0) << sign.err;
    // Reading throws if the signature does not fit, so getting a release back already proves that
    // the tool and the library agree on the format.
    const content::Release release =
        content::read_release_document(platform::read_file(document), platform::base64_decode(public_text));
    EXPECT_EQ(release.version, "0.3.1");
    ASSERT_EQ(release.packages.count("windows-x64"), 1U);
    EXPECT_EQ(release.packages.at("windows-x64").size, bytes.size());
    EXPECT_EQ(release.packages.at("windows-x64").sha256, platform::sha256_hex(bytes));

    const test::CliRun verify = test::run_cli(TOOL, {"verify", public_text, document.string()}, dir.path());
    EXPECT_EQ(verify.status, 0) << verify.err;
    EXPECT_NE(verify.out.find("version 0.3.1"), std::string::npos) << verify.out;

    // What the tool refuses to sign.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sign", key_file.string(), "0.3-beta", document.string()},
          {"sign", key_file.string(), "0.3.2", document.string(), "windows-x64",
           "http://files.example/setup.exe", (dir / "setup.exe").string()},
          {"sign", (dir / "setup.exe").string(), "0.3.2", document.string()}}) {
        EXPECT_EQ(test::run_cli(TOOL, args, dir.path()).status, 1) << args[2] << " " << args[1];
    }
    // Two of the refused calls asked for 0.3.2. Finding 0.3.1 shows that a refusal leaves the
    // existing document in place.
    EXPECT_EQ(
        content::read_release_document(platform::read_file(document), platform::base64_decode(public_text))
            .version,
        "0.3.1");
}

} // namespace
