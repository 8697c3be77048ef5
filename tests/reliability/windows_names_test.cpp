// Mod names that Windows would take for something else (a device, an alternate data stream, a name
// it trims) are not plain on any system: such an entry is skipped without a request, a status text
// or a console line, also when its URL percent-encodes the name. Names that merely resemble them
// are fetched.

#include "content/file_server.h"
#include "content/mod_sync.h"
#include "platform/console.h"
#include "platform/http.h"
#include "support/https_server.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

TEST(WindowsNames, EncodedDeviceNamesStreamsAndTrimmedNamesAreSkippedLookalikesFetched)
{
    test::TempDir dir("lorvane-windows-names");
    test::TestCa ca;
    ca.write_pem(dir / "ca.pem");
    platform::set_extra_ca_bundle((dir / "ca.pem").string());
    test::HttpsServer server(ca);
    std::string list;
    server.server().Get(content::MOD_LIST_PATH, [&list](const httplib::Request&, httplib::Response& res) {
        res.set_content(list, "text/plain");
    });
    server.server().Get("/mods/.*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("mod", "application/java-archive");
    });
    server.start();

    const std::vector<std::string> skipped = {
        "%43ON.jar",      // CON
        "con%2Ejar",      // con.jar
        "Nul.tar.gz",     // NUL, whatever the extensions
        "AUX%20.jar",     // blanks before the extension do not count
        "COM%C2%B9.jar",  // COM and a superscript one
        "lpt%C2%B3",      // LPT and a superscript three
        "CONOUT%24.log",  // CONOUT$
        "mod.jar%3Azone", // an alternate data stream
        "mod.jar%3A%3A%24DATA",
        "trailing.jar%20", // Windows drops a trailing blank...
        "trailing.jar.",   // ...and a trailing dot
        "trailing.jar.%20.",
    };
    const std::vector<std::string> fetched = {"CONSOLE.jar",   "com10.jar",    "lpt.jar",
                                              "auxiliary.jar", "nul-free.jar", "x.con"};
    for (const auto& name : skipped)
        list += server.url("/mods/" + name) + "\n";
    for (const auto& name : fetched)
        list += server.url("/mods/" + name) + "\n";

    std::vector<std::string> console;
    const auto previous =
        platform::set_console_sink([&](const std::string& line) { console.push_back(line); });
    test::RecordingSink status;
    content::sync_mods(dir / "game", status, server.url(content::MOD_LIST_PATH));
    platform::set_console_sink(previous);
    platform::set_extra_ca_bundle("");

    std::vector<std::string> requested;
    for (const auto& request : server.requests())
        requested.push_back(request.path);
    std::vector<std::string> expected_requests = {content::MOD_LIST_PATH};
    std::vector<std::string> expected_status = {content::MOD_SYNC_STATUS};
    for (const auto& name : fetched) {
        expected_requests.push_back("/mods/" + name);
        expected_status.push_back(content::MOD_DOWNLOAD_STATUS + name);
    }
    EXPECT_EQ(requested, expected_requests);
    EXPECT_EQ(status.texts(), expected_status);
    EXPECT_EQ(console, std::vector<std::string>{});
    std::vector<std::string> stored;
    for (const auto& entry : fs::directory_iterator(dir / "game" / "mods"))
        stored.push_back(entry.path().filename().string());
    std::sort(stored.begin(), stored.end());
    std::vector<std::string> expected_stored = fetched;
    std::sort(expected_stored.begin(), expected_stored.end());
    EXPECT_EQ(stored, expected_stored);
}

} // namespace
