#include "gamekit/gamekit.h"
#include "gamekit/version.h"

#include "mirror/mirror.h"
#include "platform/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lorvane;
using gamekit::Json;
using platform::CpuArch;
using platform::OsFamily;
using platform::OsInfo;
namespace fs = std::filesystem;

namespace
{

const OsInfo LINUX{OsFamily::linux, CpuArch::x64, "6.1.0"};
const OsInfo WINDOWS{OsFamily::windows, CpuArch::x64, "10.0"};
const OsInfo MAC{OsFamily::macos, CpuArch::arm64, "14.1"};

std::string sample_text(const std::string& name)
{
    return platform::read_file(fs::path(LORVANE_SAMPLES_DIR) / name);
}

// Restores an environment variable when the test ends.
class EnvGuard
{
public:
    explicit EnvGuard(const char* name) : name_(name)
    {
        if (const char* v = std::getenv(name))
            old_ = v;
    }
    ~EnvGuard()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class CommandTest : public ::testing::Test
{
protected:
    void install_json(const std::string& id, const std::string& text)
    {
        platform::write_file_atomic(gamekit::version_json_path(game, id), text);
    }
    fs::path make_runtime_java(const OsInfo& os)
    {
        const fs::path java =
            platform::java_executable_in(os, game / "runtime" / "java-runtime-gamma" /
                                                 platform::java_runtime_platform(os) / "java-runtime-gamma");
        platform::write_file_atomic(java, "#!/bin/sh\n");
        return java;
    }
    std::string classpath_for(const Json& version, const OsInfo& os, const fs::path& jar)
    {
        std::string cp;
        for (const auto& f : gamekit::select_libraries(version, os))
            cp +=
                (game / "libraries" / f.path).lexically_normal().string() + platform::classpath_separator(os);
        return cp + jar.string();
    }

    test::TempDir dir{"gamekit-command"};
    fs::path game = dir / "game dir"; // a space must survive unquoted
    gamekit::LaunchOptions options{"Steve",
                                   "0123456789abcdef0123456789abcdef",
                                   "secret-token",
                                   {"-Xmx4G", "-Xms2G", "-javaagent:/a b/agent.jar=https://x.test/api"},
                                   {}};
};

TEST_F(CommandTest, RealVersionOnLinuxGivesTheWholeVector)
{
    install_json("1.20.1", sample_text("1.20.1.json"));
    const fs::path java = make_runtime_java(LINUX);
    const auto command = gamekit::build_command("1.20.1", game, options, LINUX);
    const std::string g = game.string();
    const std::string natives = (game / "versions" / "1.20.1" / "natives").string();
    const std::string cp = classpath_for(Json::parse(sample_text("1.20.1.json")), LINUX,
                                         game / "versions" / "1.20.1" / "1.20.1.jar");
    const std::vector<std::string> expected = {
        java.string(),
        "-Xmx4G",
        "-Xms2G",
        "-javaagent:/a b/agent.jar=https://x.test/api",
        "-Djava.library.path=" + natives,
        "-Djna.tmpdir=" + natives,
        "-Dorg.lwjgl.system.SharedLibraryExtractPath=" + natives,
        "-Dio.netty.native.workdir=" + natives,
        "-Dminecraft.launcher.brand=lorvane-launcher",
        "-Dminecraft.launcher.version=0.1.0",
        "-cp",
        cp,
        "-Dlog4j.configurationFile=" + (game / "assets" / "log_configs" / "client-1.12.xml").string(),
        "net.minecraft.client.main.Main",
        "--username",
        "Steve",
        "--version",
        "1.20.1",
        "--gameDir",
        g,
        "--assetsDir",
        (game / "assets").string(),
        "--assetIndex",
        "5",
        "--uuid",
        "0123456789abcdef0123456789abcdef",
        "--accessToken",
        "secret-token",
        "--clientId",
        "lorvane-launcher",
        "--xuid",
        "0",
        "--userType",
        "mojang",
        "--versionType",
        "release",
    };
    EXPECT_EQ(command, expected);
    // 52 libraries and the client jar, in the JSON's order.
    EXPECT_EQ(std::count(cp.begin(), cp.end(), ':'), 52);
    EXPECT_TRUE(fs::is_directory(natives));
}

TEST_F(CommandTest, WindowsAndMacDifferOnlyWhereTheirRulesSay)
{
    install_json("1.20.1", sample_text("1.20.1.json"));
    const Json version = Json::parse(sample_text("1.20.1.json"));
    struct Case
    {
        OsInfo os;
        std::string first_own; // the version's first JVM argument on that system
        size_t libraries;
    };
    const Case cases[] = {
        {WINDOWS, "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump",
         64},
        {MAC, "-XstartOnFirstThread", 58},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::rule_os_name(c.os));
        const fs::path java = make_runtime_java(c.os);
        const auto command = gamekit::build_command("1.20.1", game, options, c.os);
        ASSERT_GT(command.size(), 12u);
        EXPECT_EQ(command[0], java.string());
        EXPECT_EQ(command[4], c.first_own);
        const auto cp = std::find(command.begin(), command.end(), "-cp");
        ASSERT_NE(cp, command.end());
        const std::string& classpath = *(cp + 1);
        EXPECT_EQ(classpath, classpath_for(version, c.os, game / "versions" / "1.20.1" / "1.20.1.jar"));
        const char separator = platform::classpath_separator(c.os);
        EXPECT_EQ(static_cast<size_t>(std::count(classpath.begin(), classpath.end(), separator)),
                  c.libraries);
    }
}

TEST_F(CommandTest, ValuesAreNeverExpandedTwice)
{
    install_json("1.20.1", sample_text("1.20.1.json"));
    make_runtime_java(LINUX);
    options.player_name = "${auth_access_token}";
    const auto command = gamekit::build_command("1.20.1", game, options, LINUX);
    const auto name = std::find(command.begin(), command.end(), "--username");
    ASSERT_NE(name, command.end());
    EXPECT_EQ(*(name + 1), "${auth_access_token}");
    EXPECT_EQ(std::count(command.begin(), command.end(), "secret-token"), 1);
}

TEST_F(CommandTest, FeaturesAddTheirArguments)
{
    install_json("1.20.1", sample_text("1.20.1.json"));
    make_runtime_java(LINUX);
    const auto plain = gamekit::build_command("1.20.1", game, options, LINUX);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "--demo"), 0);
    options.features["is_demo_user"] = true;
    const auto demo = gamekit::build_command("1.20.1", game, options, LINUX);
    EXPECT_EQ(demo.size(), plain.size() + 1);
    EXPECT_EQ(demo.back(), "--demo");
}

TEST_F(CommandTest, ForgeInheritsFromVanilla)
{
    install_json("1.20.1", sample_text("1.20.1.json"));
    install_json("1.20.1-forge-47.4.10", sample_text("forge-1.20.1-47.4.10.version.json"));
    make_runtime_java(LINUX);
    const Json forge = Json::parse(sample_text("forge-1.20.1-47.4.10.version.json"));
    const Json merged = gamekit::merge_versions(Json::parse(sample_text("1.20.1.json")), forge);

    // Without a jar of its own the vanilla jar is used; with one, that one.
    platform::write_file_atomic(gamekit::version_jar_path(game, "1.20.1"), "jar");
    for (const bool own_jar : {false, true}) {
        SCOPED_TRACE(own_jar ? "own jar" : "vanilla jar");
        const fs::path jar = own_jar ? gamekit::version_jar_path(game, "1.20.1-forge-47.4.10")
                                     : gamekit::version_jar_path(game, "1.20.1");
        if (own_jar)
            platform::write_file_atomic(jar, "jar");
        const auto command = gamekit::build_command("1.20.1-forge-47.4.10", game, options, LINUX);
        const auto main =
            std::find(command.begin(), command.end(), "cpw.mods.bootstraplauncher.BootstrapLauncher");
        ASSERT_NE(main, command.end());
        const auto cp = std::find(command.begin(), command.end(), "-cp");
        ASSERT_NE(cp, command.end());
        EXPECT_EQ(*(cp + 1), classpath_for(merged, LINUX, jar));
        EXPECT_TRUE((cp + 1)->starts_with((game / "libraries" / "cpw/mods/securejarhandler").string()))
            << "child libraries come first";
        // Forge's JVM arguments follow the vanilla ones, with its placeholders filled in.
        const auto ignore = std::find_if(command.begin(), command.end(),
                                         [](const std::string& a) { return a.starts_with("-DignoreList="); });
        ASSERT_NE(ignore, command.end());
        EXPECT_GT(ignore, cp);
        EXPECT_TRUE(ignore->ends_with(",1.20.1-forge-47.4.10.jar"));
        const auto module_path = std::find(command.begin(), command.end(), "-p");
        ASSERT_NE(module_path, command.end());
        EXPECT_TRUE((module_path + 1)
                        ->starts_with((game / "libraries").string() +
                                      "/cpw/mods/bootstraplauncher/1.1.2/bootstraplauncher-1.1.2.jar:"));
        EXPECT_EQ((module_path + 1)->find("${"), std::string::npos);
        EXPECT_EQ(command.back(), "20230612.114412"); // Forge's game arguments come last
        const auto version = std::find(command.begin(), command.end(), "--version");
        EXPECT_EQ(*(version + 1), "1.20.1-forge-47.4.10");
    }
}

TEST_F(CommandTest, JavaIsTheInstalledRuntimeAndTheSystemOneOnlyWhereNoneIsPublished)
{
    install_json("1.20.1", sample_text("1.20.1.json"));
    EnvGuard path_guard("PATH");
    EnvGuard home_guard("JAVA_HOME");
    unsetenv("JAVA_HOME");
    const fs::path bin = dir / "bin";
    platform::write_file_atomic(bin / "java", "#!/bin/sh\n");
    setenv("PATH", ("/nonexistent:" + bin.string()).c_str(), 1);

    // Linux on ARM: Mojang publishes nothing, so the PATH's Java.
    const OsInfo arm{OsFamily::linux, CpuArch::arm64, ""};
    EXPECT_EQ(gamekit::build_command("1.20.1", game, options, arm).front(), (bin / "java").string());

    // A published runtime that is missing is an error, not a silent fallback.
    try {
        gamekit::build_command("1.20.1", game, options, LINUX);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Java 런타임 java-runtime-gamma이(가) 설치되어 있지 않습니다"),
                  std::string::npos)
            << e.what();
    }

    // The install found none published for this platform: the PATH's Java.
    platform::write_file_atomic(game / "runtime" / "java-runtime-gamma" / "linux" / ".not-published", "");
    EXPECT_EQ(gamekit::build_command("1.20.1", game, options, LINUX).front(), (bin / "java").string());

    // And when there is none there either, a clear error.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_THROW(gamekit::build_command("1.20.1", game, options, arm), std::runtime_error);
}

TEST_F(CommandTest, VersionsThatAreMissingOrBroken)
{
    struct Case
    {
        std::string id;
        std::string text; // empty: not installed
        std::string message;
    };
    const Case cases[] = {
        {"absent", "", "absent 버전이 설치되어 있지 않습니다"},
        {"orphan", R"({"id":"orphan","inheritsFrom":"gone","mainClass":"M"})",
         "orphan 버전에 필요한 gone 버전이 설치되어 있지 않습니다."},
        {"loop", R"({"id":"loop","inheritsFrom":"loop","mainClass":"M"})",
         "loop 버전이 loop 버전을 거쳐 자기 자신을 상속합니다."},
        {"escape", R"({"id":"escape","inheritsFrom":"../x","mainClass":"M"})",
         "버전 이름 \"../x\"은(는) 폴더 이름으로 쓸 수 없어"},
        {"garbled", "{not json", "garbled.json: JSON 형식이 올바르지 않습니다 (1번째 줄 3번째 글자)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        if (!c.text.empty())
            install_json(c.id, c.text);
        try {
            gamekit::build_command(c.id, game, options, LINUX);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(CommandTest, OldStyleVersionGetsDefaultsAndUnpackedNatives)
{
    const Json legacy = Json::parse(sample_text("legacy_1.12.2.json"));
    install_json("1.12.2", legacy.dump());
    EnvGuard path_guard("PATH");
    platform::write_file_atomic(dir / "bin" / "java", "#!/bin/sh\n");
    setenv("PATH", (dir / "bin").string().c_str(), 1);
    // jre-legacy is what 1.12.2 asks for; pretend Mojang has none for Linux.
    platform::write_file_atomic(game / "runtime" / "jre-legacy" / "linux" / ".not-published", "");
    for (const auto& f : gamekit::select_libraries(legacy, LINUX))
        if (f.native)
            platform::write_file_atomic(
                game / "libraries" / f.path,
                mirror::make_zip({{"META-INF/MANIFEST.MF", "x"}, {"liblwjgl64.so", "elf"}}));

    const auto command = gamekit::build_command("1.12.2", game, options, LINUX);
    const std::string natives = (game / "versions" / "1.12.2" / "natives").string();
    EXPECT_EQ(command[4], "-Djava.library.path=" + natives);
    const auto main = std::find(command.begin(), command.end(), "net.minecraft.client.main.Main");
    ASSERT_NE(main, command.end());
    EXPECT_EQ(*(main - 1),
              "-Dlog4j.configurationFile=" + (game / "assets" / "log_configs" / "client-1.12.xml").string());
    const std::vector<std::string> game_args(main + 1, command.end());
    EXPECT_EQ(game_args, (std::vector<std::string>{
                             "--username", "Steve", "--version", "1.12.2", "--gameDir", game.string(),
                             "--assetsDir", (game / "assets").string(), "--assetIndex", "1.12", "--uuid",
                             "0123456789abcdef0123456789abcdef", "--accessToken", "secret-token",
                             "--userType", "mojang", "--versionType", "release"}));
    EXPECT_TRUE(fs::exists(fs::path(natives) / "liblwjgl64.so"));
    EXPECT_FALSE(fs::exists(fs::path(natives) / "META-INF"));
}

} // namespace
