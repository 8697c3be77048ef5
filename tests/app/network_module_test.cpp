// The network side as a module: the launcher executable names none of the network libraries, the
// module exports only its entry point, and loading it gives working services or a Korean reason.
#include "app/network_services.h"
#include "content/mod_sync.h"
#include "content/notice.h"
#include "platform/console.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace lorvane;

namespace
{

const fs::path BIN_DIR = LORVANE_TEST_BIN_DIR;

std::string output_of(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string out;
    std::array<char, 4096> buffer{};
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        out.append(buffer.data(), n);
    return out;
}

TEST(NetworkModule, LauncherStartsWithoutTheNetworkLibraries)
{
    const std::string dynamic = output_of("readelf -d '" + (BIN_DIR / "lorvane-launcher").string() + "'");
    ASSERT_NE(dynamic.find("libQt6Widgets"), std::string::npos) << dynamic;
    for (const char* library : {"libcurl", "libssl", "libcrypto", "libzip"})
        EXPECT_EQ(dynamic.find(library), std::string::npos) << library << " is loaded at start:\n" << dynamic;
}

TEST(NetworkModule, ExportsOnlyItsEntryPoint)
{
    const std::string symbols =
        output_of("nm -D --defined-only -C '" + (BIN_DIR / "liblorvane-network.so").string() + "'");
    EXPECT_NE(symbols.find(" T lorvane_network_services"), std::string::npos) << symbols;
    // Our code inside must not interpose on (or be interposed by) the executable's own copies.
    EXPECT_EQ(symbols.find("lorvane::"), std::string::npos) << symbols;
}

TEST(NetworkModule, LoadsAndRunsTheNetworkCode)
{
    launch::NetworkServices& services = app::load_network_module(BIN_DIR);
    EXPECT_EQ(&services, &app::load_network_module(BIN_DIR)); // one instance per process
    const fs::path home = fs::temp_directory_path() / "lorvane-module-test";
    EXPECT_EQ(services.stages({home, home / "launcher_settings.json"}).size(), 5u);
    // Nothing trusted answers at the build's loopback origin: the notice is the error text, made by
    // libcurl inside the module.
    const std::string notice = services.notice_text();
    EXPECT_EQ(notice.rfind(content::NOTICE_ERROR_PREFIX, 0), 0u) << notice;
}

// A launch host that answers and records nothing: the stage below only reports status.
class QuietHost final : public launch::LaunchHost
{
public:
    void update_status(const std::string&) override {}
    void update_progress(long long) override {}
    void set_max_progress(long long) override {}
    std::string read_ram_choice() override { return "4GB"; }
    void fill_progress() override {}
};

TEST(NetworkModule, ConsoleLinesOfTheNetworkSideReachTheSinkSetOnTheWindowsSide)
{
    std::mutex mutex;
    std::vector<std::string> lines;
    // Set on this side, the executable's: the module's own platform code never sees this call.
    const platform::ConsoleSink previous = platform::set_console_sink([&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    launch::NetworkServices& services = app::load_network_module(BIN_DIR);
    const fs::path home =
        fs::temp_directory_path() / ("lorvane-module-console-" + std::to_string(::getpid()));
    fs::remove_all(home);
    // The mods stage, run inside the module: nothing trusted serves the build's mod list, and
    // content::sync_mods writes that on the module's console.
    const std::vector<launch::LaunchStage> stages = services.stages({home, home / "launcher_settings.json"});
    ASSERT_EQ(stages.size(), 5u);
    launch::LaunchValues values;
    QuietHost host;
    stages[3](values, host);
    platform::set_console_sink(previous);
    fs::remove_all(home);
    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(content::MOD_LIST_FAILED_LINE, 0), 0u) << lines[0];
}

TEST(NetworkModule, MissingOrBrokenModuleIsAKoreanReason)
{
    const fs::path dir = fs::temp_directory_path() / ("lorvane-no-module-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Cases
    {
        const char* contents; // null: no file
        const char* reason;
    };
    for (const Cases& c : {Cases{nullptr, "liblorvane-network.so 파일이 없습니다."},
                           Cases{"not an ELF file", "liblorvane-network.so"}}) {
        if (c.contents)
            std::ofstream(dir / "liblorvane-network.so") << c.contents;
        try {
            app::load_network_module(dir);
            ADD_FAILURE() << "loaded a module from " << dir;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("네트워크 모듈을 불러올 수 없습니다: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
    fs::remove_all(dir);
}

} // namespace
