/*
 * Checks the argument vector that build_command makes from version JSON files in a temporary game
 * folder, without starting any game. Each test writes the JSON, and where needed a stub Java,
 * library archives or jars, then compares the vector whole or looks up single arguments by value
 * and position. The target system is passed in as an OsInfo, so one host can check the commands of
 * several. The tests cover inheritance between versions, the choice of Java, placeholder filling,
 * native libraries and the errors for versions that can't be launched.
 */
#include "gamekit/gamekit.h"
#include "gamekit/os_rules.h"
#include "gamekit/version.h"

#include "mirror/mirror.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/text.h"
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

// Target systems handed to gamekit, independent of the host the tests run on. Platform-specific
// expectations must follow these values and not _WIN32.
const OsInfo LINUX{OsFamily::linux, CpuArch::x64, "6.1.0"};
const OsInfo WINDOWS{OsFamily::windows, CpuArch::x64, "10.0"};
const OsInfo MAC{OsFamily::macos, CpuArch::arm64, "14.1"};

std::string sample_text(const std::string& name)
{
    return platform::read_file(fs::path(LORVANE_SAMPLES_DIR) / name);
}

// Setting and clearing an environment variable; on Windows through the wide calls, since the
// values hold paths of a Hangul temporary folder.
#ifdef _WIN32
constexpr char PATH_LIST_SEPARATOR = ';';
// Changes the variable for the whole test process, so a test that calls this holds an EnvGuard for
// the same name.
void set_env(const char* name, const std::string& value)
{
    _wputenv_s(fs::path(name).c_str(), platform::utf8_path(value).c_str());
}
void unset_env(const char* name)
{
    // An empty value is how _wputenv_s removes a variable.
    _wputenv_s(fs::path(name).c_str(), L"");
}
#else
// Separator of the host's own PATH. The class path uses gamekit::classpath_separator instead,
// which goes by the target system and can differ from this one.
constexpr char PATH_LIST_SEPARATOR = ':';
void set_env(const char* name, const std::string& value)
{
    setenv(name, value.c_str(), 1);
}
void unset_env(const char* name)
{
    unsetenv(name);
}
#endif

// Restores an environment variable when the test ends.
class EnvGuard
{
public:
    // Takes the old value at construction, so the guard has to exist before the variable is
    // changed. It stores the name's pointer and not a copy, which suits the string literals used
    // here. An empty optional means the variable was unset, and the destructor then clears it
    // again. That also happens when a failed ASSERT leaves the test early.
    explicit EnvGuard(const char* name) : name_(name), old_(platform::environment_text(name)) {}
    ~EnvGuard()
    {
        if (old_)
            set_env(name_, *old_);
        else
            unset_env(name_);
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
    // Puts a stub where an installed runtime would have its Java, for LINUX at
    // runtime/java-runtime-gamma/linux/java-runtime-gamma/bin/java below the game folder. Nothing
    // executes it; the tests need only the file and its path.
    fs::path make_runtime_java(const OsInfo& os)
    {
        const fs::path java =
            platform::java_executable_in(os, game / "runtime" / "java-runtime-gamma" /
                                                 platform::java_runtime_platform(os) / "java-runtime-gamma");
        platform::write_file_atomic(java, "#!/bin/sh\n");
        return java;
    }
    // Builds the expected class path: each selected library followed by the target's separator,
    // then the jar, so there is no separator at the end. The library list comes from gamekit
    // itself, which is why tests also check the number of entries against fixed counts.
    std::string classpath_for(const Json& version, const OsInfo& os, const fs::path& jar)
    {
        std::string cp;
        for (const auto& f : gamekit::select_libraries(version, os))
            cp +=
                (game / "libraries" / f.path).lexically_normal().string() + gamekit::classpath_separator(os);
        return cp + jar.string();
    }
    // How many class path entries follow the first: separators that begin a new entry, each entry
    // being a path in the game directory (a path of its own may hold the separator: "C:" on Windows
    // in a ':'-separated list).
    size_t entries_after_the_first(const std::string& classpath, char separator) const
    {
        // Searching for the separator together with the game folder skips a drive letter's colon.
        // For "G/a.jar:G/b.jar:G/c.jar", with G as the game folder, ":G" is found twice and the
        // result is 2; the first entry has no separator before it. With the jar last, the result
        // equals the number of libraries.
        const std::string next = separator + game.string();
        size_t count = 0;
        for (size_t at = classpath.find(next); at != std::string::npos; at = classpath.find(next, at + 1))
            ++count;
        return count;
    }

    // Declared before game, whose initializer uses it; members are initialized in the order of
    // declaration.
    test::TempDir dir{"gamekit-command"};
    fs::path game = dir / "game dir"; // a space must survive unquoted
    // The three JVM arguments here take positions 1 to 3 of every command, after Java at 0. Tests
    // that read command[4] rely on that number. One argument holds a space and an "=" with a URL,
    // and has to come through as one element, unchanged.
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
    // The order is part of what is checked: Java, the caller's JVM arguments, the version's JVM
    // arguments, the logging option, the main class and then the game arguments. Anything placed
    // after the main class would reach the game instead of the JVM. Paths with the space of "game
    // dir" stay single elements without quotes.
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
    EXPECT_EQ(entries_after_the_first(cp, ':'), 52u);
#ifndef _WIN32 // (on Windows every entry's own path holds a colon too, after its drive letter)
    // Counts every colon, not just those before a game path: 53 entries need 52 separators, so an
    // extra empty entry or an entry outside the game folder would show up here.
    EXPECT_EQ(std::count(cp.begin(), cp.end(), ':'), 52);
#endif
    // The test never creates this folder itself; build_command has to, because the -D options
    // above point at it.
    EXPECT_TRUE(fs::is_directory(platform::utf8_path(natives)));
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
        SCOPED_TRACE(gamekit::rule_os_name(c.os));
        // Both systems share one game folder, and their runtimes lie in separate platform folders,
        // so the stub of one pass can't be picked up by the other.
        const fs::path java = make_runtime_java(c.os);
        const auto command = gamekit::build_command("1.20.1", game, options, c.os);
        ASSERT_GT(command.size(), 12u);
        EXPECT_EQ(command[0], java.string());
        // Position 4 is the first one after Java and the three JVM arguments from options.
        EXPECT_EQ(command[4], c.first_own);
        const auto cp = std::find(command.begin(), command.end(), "-cp");
        ASSERT_NE(cp, command.end());
        const std::string& classpath = *(cp + 1);
        EXPECT_EQ(classpath, classpath_for(version, c.os, game / "versions" / "1.20.1" / "1.20.1.jar"));
        // The jar is the last entry, so the entries after the first number exactly as many as the
        // libraries: 64 for Windows and 58 for macOS.
        EXPECT_EQ(entries_after_the_first(classpath, gamekit::classpath_separator(c.os)), c.libraries);
    }
}

TEST_F(CommandTest, ValuesAreNeverExpandedTwice)
{
    install_json("1.20.1", sample_text("1.20.1.json"));
    make_runtime_java(LINUX);
    // A player name that looks like a placeholder must reach the game as plain text. If filled-in
    // values were scanned again, the token would appear after --username as well, and the count
    // below would be 2 instead of 1.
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
    // One more element and "--demo" at the end together show that the feature adds just its own
    // argument after the ordinary ones.
    EXPECT_EQ(demo.size(), plain.size() + 1);
    EXPECT_EQ(demo.back(), "--demo");
}

TEST_F(CommandTest, ForgeInheritsFromVanilla)
{
    // The vanilla jar of this test is "jar", and its JSON says so.
    Json vanilla = Json::parse(sample_text("1.20.1.json"));
    // The digest and size must describe the three bytes "jar", because the Forge jar is only
    // remade from a vanilla jar that matches its JSON. With the sample's real values, the pass
    // without an own jar would fail.
    vanilla["downloads"]["client"]["sha1"] = platform::sha1_hex("jar");
    vanilla["downloads"]["client"]["size"] = 3;
    install_json("1.20.1", vanilla.dump());
    install_json("1.20.1-forge-47.4.10", sample_text("forge-1.20.1-47.4.10.version.json"));
    make_runtime_java(LINUX);
    const Json forge = Json::parse(sample_text("forge-1.20.1-47.4.10.version.json"));
    // Merged here only to work out the expected class path; build_command gets the id and reads
    // both JSON files from disk.
    const Json merged = gamekit::merge_versions(vanilla, forge);
    const fs::path vanilla_jar = gamekit::version_jar_path(game, "1.20.1");
    const fs::path jar = gamekit::version_jar_path(game, "1.20.1-forge-47.4.10");
    platform::write_file_atomic(vanilla_jar, "jar");

    // The game always gets the jar under the Forge id: BootstrapLauncher keeps only that name out of
    // its module layer. Missing, it is made again from the vanilla jar, as the install made it.
    for (const bool own_jar : {true, false}) {
        SCOPED_TRACE(own_jar ? "own jar" : "own jar missing");
        if (own_jar)
            platform::write_file_atomic(jar, "jar");
        else
            fs::remove(jar);
        const auto command = gamekit::build_command("1.20.1-forge-47.4.10", game, options, LINUX);
        // Holds in both passes: an existing jar keeps its content, and a missing one is on disk
        // again once the command has been built.
        EXPECT_EQ(platform::read_file(jar), "jar");
        const auto main =
            std::find(command.begin(), command.end(), "cpw.mods.bootstraplauncher.BootstrapLauncher");
        ASSERT_NE(main, command.end());
        const auto cp = std::find(command.begin(), command.end(), "-cp");
        ASSERT_NE(cp, command.end());
        EXPECT_EQ(*(cp + 1), classpath_for(merged, LINUX, jar));
        EXPECT_TRUE((cp + 1)->starts_with(
            (game / "libraries" / "cpw/mods/securejarhandler").lexically_normal().string()))
            << "child libraries come first";
        // Forge's JVM arguments follow the vanilla ones, with its placeholders filled in.
        const auto ignore = std::find_if(command.begin(), command.end(),
                                         [](const std::string& a) { return a.starts_with("-DignoreList="); });
        ASSERT_NE(ignore, command.end());
        EXPECT_GT(ignore, cp);
        // The version name filled in is the child's id, not the inherited 1.20.1, so the ignore
        // list names the same jar that ends the class path.
        EXPECT_TRUE(ignore->ends_with(",1.20.1-forge-47.4.10.jar"));
        const auto module_path = std::find(command.begin(), command.end(), "-p");
        ASSERT_NE(module_path, command.end());
        EXPECT_TRUE((module_path + 1)
                        ->starts_with((game / "libraries").string() +
                                      "/cpw/mods/bootstraplauncher/1.1.2/bootstraplauncher-1.1.2.jar:"));
        // A placeholder left unfilled would still show its "${" in the module path.
        EXPECT_EQ((module_path + 1)->find("${"), std::string::npos);
        EXPECT_EQ(command.back(), "20230612.114412"); // Forge's game arguments come last
        const auto version = std::find(command.begin(), command.end(), "--version");
        EXPECT_EQ(*(version + 1), "1.20.1-forge-47.4.10");
    }

    // With nothing whole to make it from, the launch fails naming the missing file; the vanilla jar
    // is never used in its place.
    for (const char* vanilla_state : {"damaged", "missing"}) {
        SCOPED_TRACE(vanilla_state);
        // The last pass above recreated this jar, so it has to go again before the failure can be
        // provoked.
        fs::remove(jar);
        // "jaR" is three bytes long like "jar", so the size alone can't expose it; only the digest
        // does.
        if (std::string(vanilla_state) == "damaged")
            platform::write_file_atomic(vanilla_jar, "jaR");
        else
            fs::remove(vanilla_jar);
        try {
            gamekit::build_command("1.20.1-forge-47.4.10", game, options, LINUX);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // The message has to name both files: the jar the launch needs and the vanilla jar it
            // would have been made from.
            EXPECT_NE(std::string(e.what()).find(jar.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(vanilla_jar.string()), std::string::npos) << e.what();
        }
        // A failed attempt must not leave a jar behind, or the next launch would find one under
        // the Forge id and take it for the real thing.
        EXPECT_FALSE(fs::exists(jar));
    }
}

TEST_F(CommandTest, AVersionsOwnLibraryReplacesItsParentsOnTheClassPath)
{
    install_json("1.20.1", sample_text("1.20.1.json"));
    // The child has no main class or arguments of its own, so the command can only be built with
    // what it inherits. Its one library shares group and artifact with a library of the parent and
    // differs in version.
    const Json child = {{"id", "1.20.1-custom"},
                        {"inheritsFrom", "1.20.1"},
                        {"libraries",
                         {{{"name", "com.google.code.gson:gson:2.10.1"},
                           {"downloads",
                            {{"artifact",
                              {{"path", "com/google/code/gson/gson/2.10.1/gson-2.10.1.jar"},
                               {"url", "https://libraries.minecraft.net/com/google/code/gson/gson/2.10.1/"
                                       "gson-2.10.1.jar"}}}}}}}}};
    install_json("1.20.1-custom", child.dump());
    make_runtime_java(LINUX);
    const auto command = gamekit::build_command("1.20.1-custom", game, options, LINUX);
    const auto cp = std::find(command.begin(), command.end(), "-cp");
    ASSERT_NE(cp, command.end());
    EXPECT_NE((cp + 1)->find("gson-2.10.1.jar"), std::string::npos) << *(cp + 1);
    // The old name is not part of the new one: after "gson-2.10." comes "1" in one and "jar" in
    // the other, so this search finds only the parent's library.
    EXPECT_EQ((cp + 1)->find("gson-2.10.jar"), std::string::npos) << *(cp + 1);
}

TEST_F(CommandTest, JavaIsTheInstalledRuntimeAndTheSystemOneOnlyWhereNoneIsPublished)
{
    install_json("1.20.1", sample_text("1.20.1.json"));
    EnvGuard path_guard("PATH");
    EnvGuard home_guard("JAVA_HOME");
    // Leaves PATH as the only setting of the two that can lead to a Java, whatever the host has
    // installed.
    unset_env("JAVA_HOME");
    const fs::path bin = dir / "bin";
    platform::write_file_atomic(bin / "java", "#!/bin/sh\n");
    // The first entry doesn't exist, so the search has to go on to the second to find the stub.
    set_env("PATH", "/nonexistent" + std::string(1, PATH_LIST_SEPARATOR) + platform::path_utf8(bin));

    // Linux on ARM: Mojang publishes nothing, so the PATH's Java.
    const OsInfo arm{OsFamily::linux, CpuArch::arm64, ""};
    EXPECT_EQ(gamekit::build_command("1.20.1", game, options, arm).front(), (bin / "java").string());

    // A published runtime that is missing is an error, not a silent fallback.
    try {
        // PATH still offers the stub here, so the error shows that it isn't used while the runtime
        // counts as published.
        gamekit::build_command("1.20.1", game, options, LINUX);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Java 런타임 java-runtime-gamma이(가) 설치되어 있지 않습니다"),
                  std::string::npos)
            << e.what();
    }

    // The install found none published for this platform: the PATH's Java.
    platform::write_file_atomic(game / "runtime" / "java-runtime-gamma" / "linux" / ".not-published", "");
    // The same call as the failing one above; only the marker file has been added in between, so
    // the marker alone allows the system's Java.
    EXPECT_EQ(gamekit::build_command("1.20.1", game, options, LINUX).front(), (bin / "java").string());

    // And when there is none there either, a clear error.
    set_env("PATH", "/nonexistent");
    EXPECT_THROW(gamekit::build_command("1.20.1", game, options, arm), std::runtime_error);
}

// Each case installs at most its own JSON and no Java. The expected message therefore has to come
// from the version itself, not from the missing runtime.
TEST_F(CommandTest, VersionsThatAreMissingOrBroken)
{
    struct Case
    {
        std::string id;
        std::string text; // empty: not installed
        std::string message;
    };
    // The cases are a version that isn't there, a parent that isn't there, a version that is its
    // own parent, a parent id that would lead out of the versions folder, and text that isn't
    // JSON. In "{not json" the third character, where the message places the error, is the "o".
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
    set_env("PATH", platform::path_utf8(dir / "bin"));
    // jre-legacy is what 1.12.2 asks for; pretend Mojang has none for Linux.
    platform::write_file_atomic(game / "runtime" / "jre-legacy" / "linux" / ".not-published", "");
    // Gives every native library selected for Linux a small archive in the libraries folder, since
    // nothing is downloaded here. Each has one library file to unpack and one META-INF entry that
    // must be left out.
    for (const auto& f : gamekit::select_libraries(legacy, LINUX))
        if (f.native)
            platform::write_file_atomic(
                game / "libraries" / f.path,
                mirror::make_zip({{"META-INF/MANIFEST.MF", "x"}, {"liblwjgl64.so", "elf"}}));

    const auto command = gamekit::build_command("1.12.2", game, options, LINUX);
    const std::string natives = (game / "versions" / "1.12.2" / "natives").string();
    // Position 4 again follows Java and the three caller arguments, so the default JVM arguments
    // start with the natives path.
    EXPECT_EQ(command[4], "-Djava.library.path=" + natives);
    const auto main = std::find(command.begin(), command.end(), "net.minecraft.client.main.Main");
    ASSERT_NE(main, command.end());
    // The logging option comes right before the main class, after the other JVM arguments.
    EXPECT_EQ(*(main - 1),
              "-Dlog4j.configurationFile=" + (game / "assets" / "log_configs" / "client-1.12.xml").string());
    // Everything after the main class, compared whole, so an argument that belongs only to newer
    // versions, such as --clientId or --xuid, would fail the test.
    const std::vector<std::string> game_args(main + 1, command.end());
    EXPECT_EQ(game_args, (std::vector<std::string>{
                             "--username", "Steve", "--version", "1.12.2", "--gameDir", game.string(),
                             "--assetsDir", (game / "assets").string(), "--assetIndex", "1.12", "--uuid",
                             "0123456789abcdef0123456789abcdef", "--accessToken", "secret-token",
                             "--userType", "mojang", "--versionType", "release"}));
    EXPECT_TRUE(fs::exists(platform::utf8_path(natives) / "liblwjgl64.so"));
    // The manifest was in the archive too, so its absence shows that unpacking filters entries.
    EXPECT_FALSE(fs::exists(platform::utf8_path(natives) / "META-INF"));
}

} // namespace
