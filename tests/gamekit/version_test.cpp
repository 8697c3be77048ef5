#include "gamekit/os_rules.h"
#include "gamekit/version.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace lorvane;
using gamekit::Json;
using platform::CpuArch;
using platform::OsFamily;
using platform::OsInfo;

namespace
{

Json sample(const std::string& name)
{
    return Json::parse(platform::read_file(std::filesystem::path(LORVANE_SAMPLES_DIR) / name));
}

const OsInfo LINUX{OsFamily::linux, CpuArch::x64, "6.1.0"};
const OsInfo WINDOWS{OsFamily::windows, CpuArch::x64, "10.0"};
const OsInfo WINDOWS_32{OsFamily::windows, CpuArch::x86, "10.0"};
const OsInfo MAC{OsFamily::macos, CpuArch::arm64, "14.1"};

TEST(Rules, Evaluation)
{
    struct Case
    {
        const char* rules;
        OsInfo os;
        gamekit::Features features;
        bool allowed;
    };
    const Case cases[] = {
        {"null", LINUX, {}, true},
        {"[]", LINUX, {}, false},
        {R"([{"action":"allow"}])", LINUX, {}, true},
        {R"([{"action":"allow","os":{"name":"osx"}}])", MAC, {}, true},
        {R"([{"action":"allow","os":{"name":"osx"}}])", LINUX, {}, false},
        // last match wins: everywhere except macOS
        {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", LINUX, {}, true},
        {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", MAC, {}, false},
        {R"([{"action":"allow","os":{"arch":"x86"}}])", WINDOWS_32, {}, true},
        {R"([{"action":"allow","os":{"arch":"x86"}}])", WINDOWS, {}, false},
        {R"([{"action":"allow","os":{"name":"windows","version":"^10\\."}}])", WINDOWS, {}, true},
        {R"([{"action":"allow","os":{"name":"windows","version":"^6\\."}}])", WINDOWS, {}, false},
        {R"([{"action":"allow","os":{"name":"windows","version":"(["}}])", WINDOWS, {}, false},
        {R"([{"action":"allow","features":{"is_demo_user":true}}])", LINUX, {}, false},
        {R"([{"action":"allow","features":{"is_demo_user":true}}])", LINUX, {{"is_demo_user", true}}, true},
        {R"([{"action":"allow","features":{"is_demo_user":true}}])", LINUX, {{"is_demo_user", false}}, false},
        {R"([{"action":"allow","features":{"a":true,"b":true}}])", LINUX, {{"a", true}}, false},
        {R"([{"action":"allow","os":{"name":"linux"},"features":{"a":true}}])", LINUX, {{"a", true}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        EXPECT_EQ(gamekit::rules_allow(Json::parse(c.rules), c.os, c.features), c.allowed);
    }
}

TEST(MavenPath, CoordinatesToPaths)
{
    const std::pair<const char*, const char*> cases[] = {
        {"org.lwjgl:lwjgl:3.3.1:natives-linux", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar"},
        {"net.minecraftforge:ForgeAutoRenamingTool:0.1.22:all",
         "net/minecraftforge/ForgeAutoRenamingTool/0.1.22/ForgeAutoRenamingTool-0.1.22-all.jar"},
        {"de.oceanlabs.mcp:mcp_config:1.20.1-20230612.114412@zip",
         "de/oceanlabs/mcp/mcp_config/1.20.1-20230612.114412/mcp_config-1.20.1-20230612.114412.zip"},
        {"net.minecraft:client:1.20.1-20230612.114412:mappings@txt",
         "net/minecraft/client/1.20.1-20230612.114412/client-1.20.1-20230612.114412-mappings.txt"},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(gamekit::maven_path(name), path);
    for (const char* bad : {"", "a:b", "a::c", "a:b:c:d:e", "a:b:c@"})
        EXPECT_THROW(gamekit::maven_path(bad), std::runtime_error) << bad;
}

TEST(Libraries, RealVersionSelectsThePublishedCountsPerSystem)
{
    const Json version = sample("1.20.1.json");
    struct Case
    {
        OsInfo os;
        size_t jars;
        long long bytes;
    };
    const Case cases[] = {{LINUX, 52, 58068239}, {WINDOWS, 64, 60876077}, {MAC, 58, 59969224}};
    for (const auto& c : cases) {
        const auto files = gamekit::select_libraries(version, c.os);
        SCOPED_TRACE(gamekit::rule_os_name(c.os));
        EXPECT_EQ(files.size(), c.jars);
        EXPECT_EQ(std::accumulate(files.begin(), files.end(), 0LL,
                                  [](long long sum, const gamekit::LibraryFile& f) { return sum + f.size; }),
                  c.bytes);
        for (const auto& f : files) {
            EXPECT_FALSE(f.native);
            EXPECT_EQ(f.sha1.size(), 40u);
            EXPECT_EQ(f.url, "https://libraries.minecraft.net/" + f.path);
        }
    }
    const auto linux_files = gamekit::select_libraries(version, LINUX);
    EXPECT_EQ(linux_files.front().path, "com/github/oshi/oshi-core/6.2.2/oshi-core-6.2.2.jar");
    EXPECT_EQ(linux_files.back().path, "org/slf4j/slf4j-api/2.0.1/slf4j-api-2.0.1.jar");
}

TEST(Libraries, OldStyleNativesPickTheClassifierForTheSystem)
{
    const Json version = sample("legacy_1.12.2.json");
    auto native_of = [&](const OsInfo& os) {
        std::vector<gamekit::LibraryFile> natives;
        for (auto& f : gamekit::select_libraries(version, os))
            if (f.native)
                natives.push_back(f);
        return natives;
    };
    const auto linux_natives = native_of(LINUX);
    ASSERT_FALSE(linux_natives.empty());
    for (const auto& f : linux_natives) {
        EXPECT_NE(f.path.find("natives-linux"), std::string::npos) << f.path;
        EXPECT_FALSE(f.sha1.empty());
    }
    EXPECT_EQ(linux_natives.front().extract_exclude, std::vector<std::string>{"META-INF/"});
    bool found64 = false;
    for (const auto& f : native_of(WINDOWS))
        found64 = found64 || f.path.find("natives-windows-64") != std::string::npos ||
                  f.path.find("natives-windows.jar") != std::string::npos;
    EXPECT_TRUE(found64);
    // The 1.12.2 LWJGL 2 entries are macOS-excluded by rule but have macOS natives of their own.
    for (const auto& f : native_of(MAC))
        EXPECT_NE(f.path.find("natives-osx"), std::string::npos) << f.path;
}

TEST(VersionIds, RefusesNamesThatAreNotOneFolder)
{
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                   std::string("..\\x"), std::string("c:"), std::string("a\0b", 3)})
        EXPECT_THROW(gamekit::check_version_id(bad), std::runtime_error) << bad;
    EXPECT_NO_THROW(gamekit::check_version_id("1.20.1-forge-47.4.10"));
}

// A library entry as Mojang and Forge publish them; `natives` makes it an old-style natives one.
Json library(const std::string& name, bool natives = false)
{
    if (natives)
        return {{"name", name}, {"natives", {{"linux", "natives-linux"}}}};
    const std::string path = gamekit::maven_path(name);
    return {
        {"name", name},
        {"downloads",
         {{"artifact", {{"path", path}, {"url", "https://libraries.minecraft.net/" + path}, {"size", 1}}}}}};
}

TEST(Inheritance, TheChildsLibraryReplacesTheParentsOfTheSameGroupArtifactAndClassifier)
{
    struct Case
    {
        const char* what;
        std::vector<Json> parent;
        std::vector<Json> child;
        std::vector<std::string> files; // the files selected on Linux, in order
    };
    const Case cases[] = {
        {"same version",
         {library("a.b:c:1.0"), library("x:y:1")},
         {library("a.b:c:1.0")},
         {"a/b/c/1.0/c-1.0.jar", "x/y/1/y-1.jar"}},
        {"other version",
         {library("cpw.mods:modlauncher:9.0.0"), library("x:y:1")},
         {library("cpw.mods:modlauncher:10.0.9")},
         {"cpw/mods/modlauncher/10.0.9/modlauncher-10.0.9.jar", "x/y/1/y-1.jar"}},
        {"classifier only on the parent's side",
         {library("org.lwjgl:lwjgl:3.3.1"), library("org.lwjgl:lwjgl:3.3.1:natives-linux")},
         {library("org.lwjgl:lwjgl:3.3.2")},
         {"org/lwjgl/lwjgl/3.3.2/lwjgl-3.3.2.jar", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar"}},
        {"classifier only on the child's side",
         {library("org.lwjgl:lwjgl:3.3.1")},
         {library("org.lwjgl:lwjgl:3.3.2:natives-linux")},
         {"org/lwjgl/lwjgl/3.3.2/lwjgl-3.3.2-natives-linux.jar", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"}},
        {"same classifier, other version",
         {library("org.lwjgl:lwjgl:3.3.1:natives-linux")},
         {library("org.lwjgl:lwjgl:3.3.2:natives-linux")},
         {"org/lwjgl/lwjgl/3.3.2/lwjgl-3.3.2-natives-linux.jar"}},
        {"old-style natives",
         {library("org.lwjgl.lwjgl:lwjgl-platform:2.9.4", true), library("x:y:1")},
         {library("org.lwjgl.lwjgl:lwjgl-platform:2.9.2", true)},
         {"org/lwjgl/lwjgl/lwjgl-platform/2.9.2/lwjgl-platform-2.9.2-natives-linux.jar", "x/y/1/y-1.jar"}},
        {"one name twice in the parent (rule variants) replaced by one",
         {library("a:b:1"), library("a:b:2"), library("x:y:1")},
         {library("a:b:3")},
         {"a/b/3/b-3.jar", "x/y/1/y-1.jar"}},
        {"the child keeps its own two",
         {library("a:b:1")},
         {library("a:b:2"), library("a:b:3")},
         {"a/b/2/b-2.jar", "a/b/3/b-3.jar"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Json parent = {{"id", "p"}, {"libraries", c.parent}};
        const Json child = {{"id", "c"}, {"inheritsFrom", "p"}, {"libraries", c.child}};
        const Json merged = gamekit::merge_versions(parent, child);
        std::vector<std::string> files;
        for (const auto& f : gamekit::select_libraries(merged, LINUX))
            files.push_back(f.path);
        EXPECT_EQ(files, c.files);
    }
    EXPECT_EQ(gamekit::library_key("de.oceanlabs.mcp:mcp_config:1.20.1@zip"), "de.oceanlabs.mcp:mcp_config");
    EXPECT_EQ(gamekit::library_key("a:b:1:natives-linux@jar"), "a:b:natives-linux");
    EXPECT_EQ(gamekit::library_key("not a coordinate"), "");
}

TEST(Inheritance, ForgeOnVanillaMergesAsPublished)
{
    const Json vanilla = sample("1.20.1.json");
    const Json forge = sample("forge-1.20.1-47.4.10.version.json");
    const Json merged = gamekit::merge_versions(vanilla, forge);
    EXPECT_EQ(merged["id"], "1.20.1-forge-47.4.10");
    EXPECT_EQ(merged["mainClass"], "cpw.mods.bootstraplauncher.BootstrapLauncher");
    EXPECT_FALSE(merged.contains("inheritsFrom"));
    EXPECT_EQ(merged["logging"], vanilla["logging"]); // Forge's logging is empty
    EXPECT_EQ(merged["assetIndex"], vanilla["assetIndex"]);
    EXPECT_EQ(merged["libraries"].size(), vanilla["libraries"].size() + forge["libraries"].size());
    EXPECT_EQ(merged["libraries"][0], forge["libraries"][0]);
    EXPECT_EQ(merged["libraries"][forge["libraries"].size()], vanilla["libraries"][0]);
    const Json& jvm = merged["arguments"]["jvm"];
    EXPECT_EQ(jvm.size(), vanilla["arguments"]["jvm"].size() + forge["arguments"]["jvm"].size());
    EXPECT_EQ(jvm[vanilla["arguments"]["jvm"].size()], forge["arguments"]["jvm"][0]);
    EXPECT_EQ(merged["arguments"]["game"].back(), forge["arguments"]["game"].back());
}

} // namespace
