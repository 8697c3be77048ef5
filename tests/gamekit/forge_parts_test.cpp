// The pieces of the Forge installation that need no server: names, promotions, pins, manifests,
// processor tokens, and the game command built from the real 1.20.1 and Forge 47.4.10 files.

#include "gamekit/forge.h"
#include "gamekit/gamekit.h"
#include "gamekit/version.h"

#include "platform/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>

using namespace lorvane;
using gamekit::Json;
namespace fs = std::filesystem;

namespace
{

// Fixed, so that library rules, the runtime folder and the colon as path separator are the same on
// whatever machine runs the tests.
const platform::OsInfo LINUX{platform::OsFamily::linux, platform::CpuArch::x64, "6.1.0"};
// The id of the installed version puts "-forge-" between the game version and the build, unlike
// the installer's name 1.20.1-47.4.10.
const std::string FORGE_ID = "1.20.1-forge-47.4.10";

Json sample(const std::string& name)
{
    return Json::parse(platform::read_file(fs::path(LORVANE_SAMPLES_DIR) / name));
}

// Gives an empty text when nothing was thrown, so a search for an expected phrase then fails as it
// should.
std::string error_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST(ForgeNames, UsableNamesAndRefusedOnes)
{
    for (const char* name :
         {"1.20.1-47.4.10", "1.7.10-10.13.4.1614-1.7.10", "1.12.2-14.23.5.2859", "26.1-62.0.9"})
        EXPECT_NO_THROW(gamekit::check_forge_name(name)) << name;
    // Names that would change the meaning of a path or an address they are inserted into:
    // separators, a leading dot or dash, a space, and the characters that start a query, a
    // fragment or an escape.
    for (const char* name :
         {"", "../47", "1.20.1/47", "1.20.1\\47", "-47", ".47", "47 1", "47?x=1", "47#", "47%2f"})
        EXPECT_THROW(gamekit::check_forge_name(name), std::runtime_error) << name;
    EXPECT_EQ(gamekit::forge_installer_url("1.20.1-47.4.10"),
              "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.4.10/"
              "forge-1.20.1-47.4.10-installer.jar");
}

TEST(ForgePromotions, RecommendedElseLatestElseNothing)
{
    const Json promotions = sample("forge_promotions_slim.json");
    struct Case
    {
        const char* game;
        const char* expected;
    };
    // The last case passes a whole key as the game version. It finds nothing, because the suffix
    // is added to whatever is given and the key itself is not looked up.
    const Case cases[] = {
        {"1.20.1", "1.20.1-47.4.10"},               // recommended 47.4.10, although 47.4.23 is the latest
        {"1.20", "1.20-46.0.14"},                   // only a latest build
        {"1.21.11", "1.21.11-61.2.0"}, {"1.0", ""}, // neither
        {"1.20.1-recommended", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gamekit::forge_from_promotions(promotions, c.game), c.expected) << c.game;

    // A damaged file throws, whereas a sound file without an entry gives an empty name, so callers
    // can tell "no Forge for this version" from "the answer was unusable".
    const char* broken[] = {R"([])", R"({"homepage": "x"})", R"({"promos": []})",
                            R"({"promos": {"1.20.1-recommended": "../../etc"}})"};
    for (const char* text : broken)
        EXPECT_THROW(gamekit::forge_from_promotions(Json::parse(text), "1.20.1"), std::runtime_error) << text;
}

TEST(ForgePromotions, PinsNameABuildForTheGameVersion)
{
    struct Case
    {
        const char* pin;
        const char* expected;
    };
    // A bare build number gets the game version put in front, and a full name must start with
    // exactly that version: 1.20-46.0.14 is no match for 1.20.1 although the two begin alike.
    const Case cases[] = {
        {"47.4.10", "1.20.1-47.4.10"},
        {"1.20.1-47.4.10", "1.20.1-47.4.10"},
        {"1.19.2-43.5.0", ""}, // a build of another game version is no answer for 1.20.1
        {"1.20-46.0.14", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gamekit::forge_name_from_pin(c.pin, "1.20.1"), c.expected) << c.pin;
}

TEST(ForgeProcessorJars, MainClassFromTheManifest)
{
    struct Case
    {
        const char* manifest;
        const char* expected;
    };
    // The table covers all three line endings, attribute names in any letter case, blanks around
    // the value, and the blank line that ends the main section, after which a Main-Class belongs
    // to a single entry and does not count.
    const Case cases[] = {
        {"Manifest-Version: 1.0\nMain-Class: a.B\n", "a.B"},
        {"Manifest-Version: 1.0\r\nMain-Class: net.minecraftforge.jarsplitter.ConsoleTool\r\n\r\n",
         "net.minecraftforge.jarsplitter.ConsoleTool"},
        // A name folded onto continuation lines, each starting with one space.
        {"Manifest-Version: 1.0\r\nMain-Class: net.minecraftforge.installer\r\n tools.ConsoleT\r\n ool\r\nX: "
         "y\r\n",
         "net.minecraftforge.installertools.ConsoleTool"},
        {"main-class: lower.Case  \n", "lower.Case"},
        {"Main-Class:tight.Fit\r", "tight.Fit"},
        {"Manifest-Version: 1.0\n\nName: a/B.class\nMain-Class: not.InTheMainSection\n", ""},
        {"Manifest-Version: 1.0\nMain-Classes: no.Such\n", ""},
        {"Main-Class: \n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gamekit::manifest_main_class(c.manifest), c.expected) << c.manifest;
}

TEST(ForgeProcessorArguments, TokensAndLibraryCoordinates)
{
    const fs::path libraries = fs::path("/game/libraries");
    // The value of EVIL looks like a token itself, to show that substitution passes over the
    // argument once and does not expand what it has just inserted.
    const std::map<std::string, std::string> values = {
        {"ROOT", "/game"}, {"SIDE", "client"}, {"MC_SLIM", "/game/libraries/slim.jar"}, {"EVIL", "{ROOT}"}};
    struct Case
    {
        const char* arg;
        std::string expected;
    };
    // A coordinate group:name:version:classifier@extension becomes the group with its dots as
    // folders, then name and version, then the file name, with jar as the default extension.
    // Braces that do not enclose a plain name are left as they are.
    const Case cases[] = {
        {"--task", "--task"},
        {"{SIDE}", "client"},
        {"{ROOT}/libraries/", "/game/libraries/"},
        {"{MC_SLIM}:{SIDE}", "/game/libraries/slim.jar:client"},
        {"{EVIL}", "{ROOT}"}, // a value is not scanned again
        {"[net.minecraftforge:forge:1.20.1-47.4.10:client]",
         "/game/libraries/net/minecraftforge/forge/1.20.1-47.4.10/forge-1.20.1-47.4.10-client.jar"},
        {"[de.oceanlabs.mcp:mcp_config:1.20.1-20230612.114412@zip]",
         "/game/libraries/de/oceanlabs/mcp/mcp_config/1.20.1-20230612.114412/"
         "mcp_config-1.20.1-20230612.114412.zip"},
        {"x[a:b:c]", "x[a:b:c]"}, // only a whole argument names a library
        {"{}", "{}"},
        {"{not a token}", "{not a token}"},
        {"{unclosed", "{unclosed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gamekit::fill_processor_tokens(c.arg, values, libraries), c.expected) << c.arg;

    // A well-formed token without a value is an error that names the token. Passing it through
    // would hand the processor a literal "{MISSING}" as if it were a path.
    EXPECT_NE(
        error_of([&] { gamekit::fill_processor_tokens("{MISSING}/x", values, libraries); }).find("{MISSING}"),
        std::string::npos);
    // A coordinate that would climb out of the libraries folder.
    EXPECT_THROW(gamekit::fill_processor_tokens("[a:..:b]", values, libraries), std::runtime_error);
    // The extension goes into the file name too, so it can climb out of the folder just as a group
    // or artifact name can.
    EXPECT_THROW(gamekit::fill_processor_tokens("[a:b:1@../../x]", values, libraries), std::runtime_error);
    EXPECT_THROW(gamekit::fill_processor_tokens("[not-a-coordinate]", values, libraries), std::runtime_error);
}

// Builds a command from real version files in a temporary folder, without a server and without
// starting the game. The space in the folder name shows that paths stay whole within one argument.
class ForgeCommandTest : public ::testing::Test
{
protected:
    test::TempDir dir{"forge-command"};
    fs::path game = dir / "game dir";
};

TEST_F(ForgeCommandTest, TheClientJarGoesUnderTheForgeIdAndInstallerLibrariesStayOffTheClassPath)
{
    const Json vanilla = sample("1.20.1.json");
    const Json forge = sample("forge-1.20.1-47.4.10.version.json");
    // The profile is not written to the game folder. It only supplies the list of the installer's
    // own libraries for the comparison at the end.
    const Json profile = sample("forge-1.20.1-47.4.10.install_profile.json");
    platform::write_file_atomic(gamekit::version_json_path(game, "1.20.1"), vanilla.dump());
    platform::write_file_atomic(gamekit::version_json_path(game, FORGE_ID), forge.dump());
    platform::write_file_atomic(
        platform::java_executable_in(LINUX, game / "runtime/java-runtime-gamma/linux/java-runtime-gamma"),
        "#!/bin/sh\n");
    const fs::path vanilla_jar = gamekit::version_jar_path(game, "1.20.1");
    const fs::path forge_jar = gamekit::version_jar_path(game, FORGE_ID);
    // Called before the vanilla jar exists: the error has to name the missing client rather than
    // leave an empty or absent jar for the game to trip over.
    EXPECT_NE(error_of([&] {
                  gamekit::place_client_jar(game, "1.20.1", FORGE_ID);
              }).find("1.20.1 클라이언트 파일이 설치되어 있지 않습니다"),
              std::string::npos);
    platform::write_file_atomic(vanilla_jar, "the vanilla client jar");
    gamekit::place_client_jar(game, "1.20.1", FORGE_ID);
    EXPECT_EQ(platform::read_file(forge_jar), "the vanilla client jar");
    platform::write_file_atomic(vanilla_jar, "a changed vanilla jar"); // replaced by rename, as installs do
    // Placing the jar again has to replace the one from the first call. Keeping an existing file
    // would leave the Forge version on an outdated client.
    gamekit::place_client_jar(game, "1.20.1", FORGE_ID);
    EXPECT_EQ(platform::read_file(forge_jar), "a changed vanilla jar");

    const auto command =
        gamekit::build_command(FORGE_ID, game, {"Steve", "id", "token", {"-Xmx4G"}, {}}, LINUX);
    // Any "${" left over would be a placeholder of the version JSONs that was not filled in.
    for (const auto& arg : command)
        EXPECT_EQ(arg.find("${"), std::string::npos) << arg;

    const auto cp = std::find(command.begin(), command.end(), "-cp");
    ASSERT_NE(cp, command.end());
    std::vector<std::string> classpath;
    // Splits at colons and keeps empty parts. For "a:b" the parts start at 0 and 2. The last one
    // has no colon after it, so its end is capped at the length 3, and the next start, 4, ends the
    // loop.
    for (size_t start = 0; start <= (cp + 1)->size();) {
        const size_t end = std::min((cp + 1)->find(':', start), (cp + 1)->size());
        classpath.push_back((cp + 1)->substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(classpath.back(), forge_jar.string());
    // The vanilla jar holds the same classes as the one under the Forge id, so it must not appear
    // beside it.
    EXPECT_EQ(std::count(classpath.begin(), classpath.end(), vanilla_jar.string()), 0);

    // BootstrapLauncher keeps the jar out of the module layer by its file name.
    const auto ignore = std::find_if(command.begin(), command.end(),
                                     [](const std::string& a) { return a.starts_with("-DignoreList="); });
    ASSERT_NE(ignore, command.end());
    std::set<std::string> ignored;
    // 13 is the length of "-DignoreList=", so reading begins at the first name. The splitting
    // works as for the class path, with commas.
    for (size_t start = 13; start <= ignore->size();) {
        const size_t end = std::min(ignore->find(',', start), ignore->size());
        ignored.insert(ignore->substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(ignored.count(forge_jar.filename().string()), 1u);

    // The module path names real library files with the system's separator.
    const auto module_path = std::find(command.begin(), command.end(), "-p");
    ASSERT_NE(module_path, command.end());
    const std::string libraries = (game / "libraries").string();
    // Compared as one text because the order counts as well as the content, and because it shows
    // the placeholders for the folder and the separator filled in.
    EXPECT_EQ(*(module_path + 1),
              libraries + "/cpw/mods/bootstraplauncher/1.1.2/bootstraplauncher-1.1.2.jar:" + libraries +
                  "/cpw/mods/securejarhandler/2.1.10/securejarhandler-2.1.10.jar:" + libraries +
                  "/org/ow2/asm/asm-commons/9.8/asm-commons-9.8.jar:" + libraries +
                  "/org/ow2/asm/asm-util/9.8/asm-util-9.8.jar:" + libraries +
                  "/org/ow2/asm/asm-analysis/9.8/asm-analysis-9.8.jar:" + libraries +
                  "/org/ow2/asm/asm-tree/9.8/asm-tree-9.8.jar:" + libraries +
                  "/org/ow2/asm/asm/9.8/asm-9.8.jar:" + libraries +
                  "/net/minecraftforge/JarJarFileSystems/0.3.19/JarJarFileSystems-0.3.19.jar");
    EXPECT_EQ(*(std::find(command.begin(), command.end(), "--fml.forgeVersion") + 1), "47.4.10");

    // Every library of the version JSONs is there; none of the installer's own (older gson and guava,
    // the processors, the universal jar) is.
    const std::set<std::string> on_classpath(classpath.begin(), classpath.end());
    // A set, so a library named by both version JSONs counts once, which the final size check
    // relies on.
    std::set<std::string> version_paths;
    for (const Json* v : {&forge, &vanilla})
        for (const auto& lib : gamekit::select_libraries(*v, LINUX)) {
            version_paths.insert(lib.path);
            EXPECT_EQ(on_classpath.count((game / "libraries" / lib.path).string()), 1u) << lib.path;
        }
    size_t installer_only = 0;
    for (const auto& lib : gamekit::select_libraries(profile, LINUX)) {
        // A library that the installer shares with the game belongs on the class path, so only
        // those found in the profile alone are checked for absence.
        if (version_paths.count(lib.path))
            continue;
        ++installer_only;
        EXPECT_EQ(on_classpath.count((game / "libraries" / lib.path).string()), 0u) << lib.path;
    }
    EXPECT_EQ(installer_only,
              33u); // of 36: fmlloader, fmlearlydisplay and jopt-simple 5.0.4 are the game's too
    // One entry for each distinct library plus the client jar. Together with the checks above,
    // this rules out duplicates and entries that nobody asked for.
    EXPECT_EQ(classpath.size(), version_paths.size() + 1);
}

} // namespace
