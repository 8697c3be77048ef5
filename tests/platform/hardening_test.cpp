// The launcher process and its files: no core dump, a private game directory, and TLS set up only in
// ways that cannot quietly allow less than asked.
#include "platform/environment.h"
#include "platform/http.h"
#include "platform/http_curl.h"
#include "platform/process.h"
#include "platform/text.h"

#include "support/https_server.h"
#include "support/korean_text.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <openssl/ssl.h>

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
#ifdef _WIN32
    // The Windows build's libcurl speaks TLS through Schannel: the OpenSSL store is never handed to it.
    EXPECT_FALSE(platform::detail::libcurl_shares_our_openssl());
#else
    // This system's libcurl is built on the OpenSSL this program links (Debian's libcurl4-openssl).
    EXPECT_TRUE(platform::detail::libcurl_shares_our_openssl());
#endif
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

#ifdef __linux__
// The TLS floor, seen where a system's OpenSSL settings would allow less: this machine's refuse TLS
// 1.1 by themselves, so the client runs in a child of this test under settings that allow TLS 1.0
// and 1.1 (OPENSSL_CONF). There a plain libcurl request to a server that speaks TLS 1.1 at most
// is answered; the launcher's is refused before anything is sent.
const char* const PERMISSIVE_OPENSSL_CONF = "openssl_conf = init\n"
                                            "[init]\n"
                                            "ssl_conf = ssl_sect\n"
                                            "[ssl_sect]\n"
                                            "system_default = system_default_sect\n"
                                            "[system_default_sect]\n"
                                            "MinProtocol = TLSv1\n"
                                            "CipherString = DEFAULT@SECLEVEL=0\n";

// The child's side, run by Hardening.NoTlsBelowOnePointTwo with LORVANE_TLS_FLOOR_URL set (a *Child
// suite is not registered with CTest). Prints what each client got.
TEST(TlsFloorChild, RequestsUnderPermissiveSettings)
{
    const char* url = std::getenv("LORVANE_TLS_FLOOR_URL");
    const char* ca = std::getenv("LORVANE_TLS_FLOOR_CA");
    if (!url || !ca)
        GTEST_SKIP() << "run by Hardening.NoTlsBelowOnePointTwo";
    // A plain libcurl transfer: the system's settings decide the TLS version.
    CURL* plain = curl_easy_init();
    ASSERT_NE(plain, nullptr);
    curl_easy_setopt(plain, CURLOPT_URL, url);
    curl_easy_setopt(plain, CURLOPT_CAINFO, ca);
    curl_easy_setopt(
        plain, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    const CURLcode plain_code = curl_easy_perform(plain);
    curl_easy_cleanup(plain);
    std::printf("plain: %s\n", plain_code == CURLE_OK ? "answered" : curl_easy_strerror(plain_code));

    platform::set_extra_ca_bundle(ca);
    try {
        platform::http_get(url, 5);
        std::printf("launcher: answered\n");
    } catch (const platform::HttpError& e) {
        std::printf("launcher: refused %d\n", static_cast<int>(e.kind()));
    }
    platform::set_extra_ca_bundle("");
}

TEST(Hardening, NoTlsBelowOnePointTwo)
{
    test::TempDir dir;
    test::TestCa ca;
    ca.write_pem(dir / "ca.pem");
    test::HttpsServer server(ca);
    SSL_CTX* ctx = server.server().ssl_context();
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "DEFAULT@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION);
    server.server().Get(
        "/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    server.start();
    {
        std::ofstream conf(dir / "openssl.cnf");
        conf << PERMISSIVE_OPENSSL_CONF;
    }

    const platform::ProcessResult child =
        platform::run_process({"/proc/self/exe", "--gtest_filter=TlsFloorChild.*"},
                              {{"OPENSSL_CONF", platform::path_utf8(dir / "openssl.cnf")},
                               {"LORVANE_TLS_FLOOR_URL", server.url("/x")},
                               {"LORVANE_TLS_FLOOR_CA", platform::path_utf8(dir / "ca.pem")}},
                              std::chrono::seconds(60));
    ASSERT_EQ(child.exit_code, 0) << child.output;
    // The settings do allow TLS 1.1: otherwise this test could not tell the floor from them.
    ASSERT_NE(child.output.find("plain: answered"), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("launcher: refused " +
                                std::to_string(static_cast<int>(platform::HttpFailure::tls_failed))),
              std::string::npos)
        << child.output;
    EXPECT_EQ(server.request_count(), 1u) << "the launcher's request reached the server";
}
#endif

} // namespace
