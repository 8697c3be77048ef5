// The launcher process and its files: no core dump, a private game directory, and TLS set up only in
// ways that cannot quietly allow less than asked.
#include "platform/game_dir.h"
#include "platform/http.h"
#include "platform/http_curl.h"

#include "support/https_server.h"
#include "support/korean_text.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

#ifndef _WIN32
TEST(Hardening, TheProcessLeavesNoCoreDump)
{
    // In a child, so that this test process keeps its own settings.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!platform::forbid_core_dumps())
            _exit(2);
        rlimit core{};
        if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0)
            _exit(3);
#ifdef __linux__
        if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
            _exit(4);
#endif
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: refused, 3: core size not zero, 4: still dumpable";
}

TEST(Hardening, TheGameDirectoryAndAFileInItArePrivate)
{
    test::TempDir dir;
    const fs::path game_dir = dir / "home" / ".minecraft_custom";
    platform::create_private_directory(game_dir);
    EXPECT_EQ(fs::status(game_dir).permissions() & fs::perms::all, fs::perms::owner_all);
    // An existing folder open to others is closed too.
    fs::permissions(game_dir, fs::perms::all, fs::perm_options::replace);
    platform::create_private_directory(game_dir);
    EXPECT_EQ(fs::status(game_dir).permissions() & fs::perms::all, fs::perms::owner_all);

    const fs::path file = game_dir / "launcher_settings.json";
    {
        std::ofstream(file) << "{}";
    }
    EXPECT_TRUE(platform::make_file_private(file));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}
#endif

TEST(Hardening, TheSharedTrustStoreGoesOnlyToTheOpenSslWeLink)
{
    struct Case
    {
        const char* curl_names;
        const char* ours;
        bool shares;
    };
    const Case cases[] = {
        {"OpenSSL/3.0.15", "OpenSSL 3.0.15 3 Sep 2024", true},
        {"OpenSSL/3.0.14", "OpenSSL 3.0.15 3 Sep 2024", false},
        {"OpenSSL/3.0.1", "OpenSSL 3.0.15 3 Sep 2024", false},
        {"GnuTLS/3.7.9", "OpenSSL 3.0.15 3 Sep 2024", false},
        {"wolfSSL/5.5.4", "OpenSSL 3.0.15 3 Sep 2024", false},
        {"mbedTLS/2.28.3", "OpenSSL 3.0.15 3 Sep 2024", false},
        {"(OpenSSL/3.0.15) Schannel", "OpenSSL 3.0.15 3 Sep 2024", false},
        {"OpenSSL/3.0.15", "LibreSSL 3.8.2", false},
        {"", "OpenSSL 3.0.15 3 Sep 2024", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::detail::shares_our_openssl(c.curl_names, c.ours), c.shares)
            << c.curl_names << " / " << c.ours;
    // This system's libcurl is built on the OpenSSL this program links (Debian's libcurl4-openssl).
    EXPECT_TRUE(platform::detail::libcurl_shares_our_openssl());
}

TEST(Hardening, AnOptionLibcurlRefusesStopsTheRequest)
{
    EXPECT_NO_THROW(platform::detail::require_option(CURLE_OK, "CURLOPT_PROTOCOLS_STR"));
    for (const CURLcode refused : {CURLE_UNKNOWN_OPTION, CURLE_NOT_BUILT_IN, CURLE_BAD_FUNCTION_ARGUMENT}) {
        try {
            platform::detail::require_option(refused, "CURLOPT_PROTOCOLS_STR");
            ADD_FAILURE() << curl_easy_strerror(refused) << " was let through";
        } catch (const platform::HttpError& e) {
            EXPECT_EQ(e.kind(), platform::HttpFailure::unsafe_client);
            EXPECT_TRUE(test::reads_as_korean(e.what())) << e.what();
            EXPECT_NE(std::string(e.what()).find("CURLOPT_PROTOCOLS_STR"), std::string::npos) << e.what();
        }
    }
}

} // namespace
