#include "launch/game_start.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

class CommandLibrary : public launch::InstallationLibrary
{
public:
    launch::GameLaunchOptions seen;
    std::string seen_version;
    bool fail = false;
    std::string forge_lookup(const std::string&) override { return {}; }
    std::vector<launch::InstalledVersion> installed_versions(const fs::path&) override { return {}; }
    void install_vanilla(const std::string&, const fs::path&, const platform::ProgressCallbacks&) override {}
    void install_forge(const std::string&, const fs::path&, const platform::ProgressCallbacks&) override {}
    std::vector<std::string> build_command(const std::string& id, const fs::path&,
                                           const launch::GameLaunchOptions& options) override
    {
        if (fail)
            throw std::runtime_error("version 1.20.1-forge has no main class");
        seen_version = id;
        seen = options;
        std::vector<std::string> argv = {"/runtime/java"};
        argv.insert(argv.end(), options.jvm_arguments.begin(), options.jvm_arguments.end());
        argv.push_back("--username");
        argv.push_back(options.player_name);
        return argv;
    }
};

struct Host : launch::LaunchHost
{
    std::string ram = "8 GB";
    bool ram_fails = false;
    std::vector<std::string> events;
    void update_status(const std::string& t) override { events.push_back("status " + t); }
    void update_progress(long long) override {}
    void set_max_progress(long long) override {}
    std::string read_ram_choice() override
    {
        events.push_back("ram");
        if (ram_fails)
            throw std::runtime_error("window gone");
        return ram;
    }
    void fill_progress() override { events.push_back("full"); }
};

} // namespace

TEST(GameStart, RamWordFromTheMenuText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"8 GB", "8"},
        {"16 GB", "16"},
        {"8", "8"},
        {"8GB", "8GB"},
        {"", "4"},
        {" \t\u3000", "4"},
        {"\u00a012\u2003GB", "12"},
        {"big memory", "big"},
    };
    for (const auto& [choice, word] : cases)
        EXPECT_EQ(launch::ram_gb_from_choice(choice), word) << choice;
}

TEST(GameStart, JvmArgumentsInOrderAndOnlyMacGetsTheFourth)
{
    const fs::path agent = "/home/p/my launcher/authlib-injector.jar";
    const auto linux_args =
        launch::game_jvm_arguments("8", agent, "https://acc.test/index.php/api/yggdrasil", false);
    const std::vector<std::string> expected = {
        "-Xmx8G", "-Xms2G",
        "-javaagent:/home/p/my launcher/authlib-injector.jar=https://acc.test/index.php/api/yggdrasil"};
    EXPECT_EQ(linux_args, expected);
    auto mac_expected = expected;
    mac_expected.push_back("-XstartOnFirstThread");
    EXPECT_EQ(launch::game_jvm_arguments("8", agent, "https://acc.test/index.php/api/yggdrasil", true),
              mac_expected);
    EXPECT_EQ(launch::yggdrasil_api_url("https://acc.test"), "https://acc.test/index.php/api/yggdrasil");
}

TEST(GameStart, AnAgentPathWithAnEqualsSignNeverBecomesAnArgument)
{
    // "-javaagent:/w/a=b/authlib-injector.jar=<api>" would load "/w/a".
    for (const char* path : {"/w/a=b/authlib-injector.jar", "/=/authlib-injector.jar"})
        EXPECT_THROW(launch::game_jvm_arguments("8", path, "https://acc.test/index.php/api/yggdrasil", false),
                     std::runtime_error)
            << path;
}

TEST(GameStart, BuildsGreetsFillsThenStarts)
{
    CommandLibrary library;
    Host host;
    host.ram = "1 GB";
    launch::LaunchValues values;
    values.injector_path = "/work dir/authlib-injector.jar";
    values.access_token = "tok";
    values.uuid = "0123";
    values.profile_name = "Steve";
    values.installed_version = "1.20.1-forge-47.4.10";
    std::vector<std::string> started;
    launch::GameStartSettings settings{"/games/mc", "https://acc.test", false,
                                       [&](const std::vector<std::string>& argv) {
                                           host.events.push_back("start");
                                           started = argv;
                                       }};
    launch::start_game(values, host, library, settings);
    EXPECT_EQ(host.events, (std::vector<std::string>{"status JVM 최적화 파라미터 바인딩 및 런타임 조율 중...",
                                                     "ram", "status 반갑습니다, Steve님!", "full", "start"}));
    EXPECT_EQ(library.seen_version, "1.20.1-forge-47.4.10");
    EXPECT_EQ(library.seen.player_name, "Steve");
    EXPECT_EQ(library.seen.profile_id, "0123");
    EXPECT_EQ(library.seen.access_token, "tok");
    EXPECT_EQ(started.at(1), "-Xmx1G");
    EXPECT_EQ(started.at(2), "-Xms2G");
    EXPECT_EQ(started.at(3),
              "-javaagent:/work dir/authlib-injector.jar=https://acc.test/index.php/api/yggdrasil");
}

TEST(GameStart, FailuresAndTheSilentRamFallback)
{
    launch::LaunchValues values;
    values.profile_name = "Alex";
    {
        CommandLibrary library;
        Host host;
        host.ram_fails = true;
        std::vector<std::string> started;
        launch::start_game(
            values, host, library,
            {"/g", "https://a.test", false, [&](const std::vector<std::string>& argv) { started = argv; }});
        EXPECT_EQ(started.at(1), "-Xmx4G");
    }
    {
        CommandLibrary library;
        library.fail = true;
        Host host;
        bool started = false;
        EXPECT_THROW(
            launch::start_game(values, host, library,
                               {"/g", "https://a.test", false, [&](const auto&) { started = true; }}),
            std::runtime_error);
        EXPECT_FALSE(started);
        EXPECT_EQ(host.events.back(), "ram"); // no greeting, bar untouched
    }
    {
        CommandLibrary library;
        Host host;
        EXPECT_THROW(
            launch::start_game(values, host, library,
                               {"/g", "https://a.test", false,
                                [](const auto&) { throw std::runtime_error("cannot start /x/java"); }}),
            std::runtime_error);
        EXPECT_EQ(host.events.back(), "full"); // greeting and full bar came first
    }
}
