/*
 * Makes Forge installer jars and library entries in memory, and puts them on the mirror with
 * hashes taken from the same bytes. synthetic_forge starts from the mirror's version JSON and
 * client files, so these must be there first; it publishes libraries while it fills in the profile
 * and version, but leaves the installer itself unpublished. The caller may still edit the returned
 * build, because publish_forge turns it into a jar only when called. The runtime functions at the
 * end work differently: they put a new program on the mirror, point a copy of the runtime manifest
 * at it, and hand the manifest back.
 */
#include "mirror/forge_mirror.h"

#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/text.h"

#include <algorithm>
#include <stdexcept>

namespace lorvane::mirror
{
namespace fs = std::filesystem;

namespace
{

// URLs are joined by plain concatenation, so both bases need their trailing slash: maven_path
// returns a path without a leading one.
const char* const LIBRARIES = "https://libraries.minecraft.net/";
const char* const DATA = "https://piston-data.mojang.com/v1/objects/";
// Part of several coordinates, of the profile's data and of the mappings text. Changing it
// therefore also changes the SHA-1 of MC_EXTRA, which contains the mappings.
const char* const MCP = "20230612";

// "group:artifact:version[:classifier][@ext]" -> its path in a Maven repository.
std::string maven_path(const std::string& coordinate)
{
    std::string body = coordinate;
    std::string ext = "jar";
    // The extension comes off before the split, or it would stay stuck to the version or
    // classifier. "de.oceanlabs.mcp:mcp_config:1.20.1-20230612:mappings@txt" leaves "txt" here and
    // ends up as
    // "de/oceanlabs/mcp/mcp_config/1.20.1-20230612/mcp_config-1.20.1-20230612-mappings.txt".
    if (const size_t at = body.find('@'); at != std::string::npos) {
        ext = body.substr(at + 1);
        body.resize(at);
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // The part after the last colon is pushed before the loop ends, so text without a colon gives
    // one part and is refused by the count below.
    for (;;) {
        const size_t colon = body.find(':', start);
        parts.push_back(body.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() < 3 || parts.size() > 4)
        throw std::invalid_argument("not a coordinate: " + coordinate);
    std::string group = parts[0];
    // Dots turn into folders in the group alone; those in the artifact and version stay, as Maven
    // repositories lay them out.
    std::replace(group.begin(), group.end(), '.', '/');
    std::string file = parts[1] + "-" + parts[2] + (parts.size() == 4 ? "-" + parts[3] : "") + "." + ext;
    return group + "/" + parts[1] + "/" + parts[2] + "/" + file;
}

Json both_sides(const std::string& client, const std::string& server)
{
    return {{"client", client}, {"server", server}};
}

// Inside single quotes sh takes every character literally except the quote itself. That one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Empty text becomes
// '', still one argument.
std::string quoted_for_sh(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The result refers into `classes`, so it is valid only as long as that map is. Throwing here
// names the absent class at build time, instead of leaving a jar that fails when Java runs it.
const std::string& class_file(const std::map<std::string, std::string>& classes, const std::string& name)
{
    const auto it = classes.find(name);
    if (it == classes.end())
        throw std::invalid_argument("the compiled Forge processors lack " + name);
    return it->second;
}

} // namespace

void publish_forge_promotions(Mirror& mirror, const Json& promos)
{
    // The promos go in unchecked: a promotion may name a build that was never published.
    const Json document = {{"homepage", "https://files.minecraftforge.net/net/minecraftforge/forge/"},
                           {"promos", promos}};
    mirror.put(FORGE_PROMOTIONS_URL, document.dump(4));
}

Json maven_library(Mirror& mirror, const std::string& repository, const std::string& coordinate,
                   const std::string& content, bool publish)
{
    const std::string path = maven_path(coordinate);
    const std::string url = repository + path;
    if (publish)
        mirror.put(url, content);
    // Nested braces whose elements are all pairs starting with a string become a JSON object,
    // hence the extra pair around "artifact". SHA-1 and size are those of `content` even when it
    // is not published.
    return {{"name", coordinate},
            {"downloads",
             {{"artifact",
               {{"path", path},
                {"url", url},
                {"sha1", platform::sha1_hex(content)},
                {"size", content.size()}}}}}};
}

// `entries` must not bring a manifest of its own, since nothing here drops a duplicate.
std::string processor_jar(const std::map<std::string, std::string>& entries, const std::string& main_class)
{
    // Manifest lines hold at most 72 bytes; longer ones go on in lines that start with a space.
    const std::string attribute = "Main-Class: " + main_class;
    // "Main-Class: " takes 12 bytes, so a class name of up to 60 bytes fits on this line and the
    // loop adds nothing. An attribute of 100 bytes gives 72 here, then one line with a space and
    // the other 28.
    std::string folded = attribute.substr(0, 72) + "\r\n";
    for (size_t at = 72; at < attribute.size(); at += 71)
        folded += " " + attribute.substr(at, 71) + "\r\n";
    // The manifest leads the list because streaming jar readers look for it at the start. `folded`
    // already ends its line, so the last CRLF is the blank line that closes the main section.
    std::vector<std::pair<std::string, std::string>> files = {
        {"META-INF/MANIFEST.MF",
         "Manifest-Version: 1.0\r\nCreated-By: lorvane mirror\r\n" + folded + "\r\n"}};
    files.insert(files.end(), entries.begin(), entries.end());
    return make_zip(files);
}

std::string forge_installer(const ForgeBuild& build)
{
    std::vector<std::pair<std::string, std::string>> files = {
        {"META-INF/MANIFEST.MF",
         "Manifest-Version: 1.0\r\nMain-Class: net.minecraftforge.installer.SimpleInstaller\r\n\r\n"},
        {"install_profile.json", build.profile.dump(4)},
    };
    // The profile writes this path with a leading slash, but zip entry names have none:
    // "/version.json" is stored as "version.json". A profile without the key gets the same name.
    std::string json = build.profile.value("json", std::string("/version.json"));
    if (json.starts_with('/'))
        json.erase(0, 1);
    files.emplace_back(json, build.version.dump(4));
    files.insert(files.end(), build.entries.begin(), build.entries.end());
    return make_zip(files);
}

std::string publish_forge(Mirror& mirror, const ForgeBuild& build)
{
    const std::string url = std::string(FORGE_MAVEN) + "net/minecraftforge/forge/" + build.name + "/forge-" +
                            build.name + "-installer.jar";
    // put returns the SHA-1 of what it stored, and that same string fills the ".sha1" file, so the
    // two agree even for a build the caller has altered.
    const std::string sha1 = mirror.put(url, forge_installer(build));
    mirror.put(url + ".sha1", sha1);
    return sha1;
}

ForgeBuild synthetic_forge(Mirror& mirror, const SyntheticForgeOptions& options)
{
    // Needs "id" and the client and client_mappings downloads, whose files are read from the
    // mirror's folder further down.
    const Json& vanilla = mirror.version_json();
    const std::string game = vanilla.at("id").get<std::string>();
    const std::string build = options.forge_build;
    ForgeBuild forge;
    forge.name = game + "-" + build;
    forge.id = game + "-forge-" + build;
    // The version part of the MCP and client coordinates, for example "1.20.1-20230612".
    const std::string mcp = game + "-" + MCP;
    const auto& classes = options.classes;
    // Goes into every tool's jar, because most processors run with an empty classpath. Looking it
    // up here makes a wrong class folder fail before anything is published.
    const std::string& args_class = class_file(classes, "synthetic/Args.class");

    // The processors' jars and what they need.
    const std::string mcp_zip = make_zip({{"config/joined.tsrg", "a net/minecraft/A\nb net/minecraft/B\n"}});
    const std::string join_jar =
        make_zip({{"synthetic/lib/Join.class", class_file(classes, "synthetic/lib/Join.class")}});
    // Packs one processor: its own class, the shared Args class and a manifest that starts it.
    // Join is left out on purpose, as the patch processor receives it through its classpath.
    auto tool = [&](const std::string& name) {
        return processor_jar(
            {{"synthetic/" + name + ".class", class_file(classes, "synthetic/" + name + ".class")},
             {"synthetic/Args.class", args_class}},
            "synthetic." + name);
    };
    // Kept in a variable because the same bytes are hashed for the library entry and stored in the
    // installer; they must match.
    const std::string universal = filler(forge.name + " universal", 3000);
    const std::string join_coordinate = "net.minecraftforge:jointool:1.0";
    const std::string universal_coordinate = "net.minecraftforge:forge:" + forge.name + ":universal";
    Json universal_entry = maven_library(mirror, FORGE_MAVEN, universal_coordinate, universal, false);
    universal_entry["downloads"]["artifact"]["url"] = ""; // only in the installer
    // Entries are published in order as the list is evaluated. Each jar, classpath or "[...@zip]"
    // input that a processor names below must be listed here under the same coordinate.
    const Json profile_libraries = Json::array({
        maven_library(mirror, FORGE_MAVEN, "net.minecraftforge:mappingtool:1.0", tool("Mappings")),
        maven_library(mirror, FORGE_MAVEN, "net.minecraftforge:splittool:1.0", tool("Split")),
        maven_library(mirror, LIBRARIES, "net.minecraftforge:patchtool:1.0", tool("Patch")),
        maven_library(mirror, FORGE_MAVEN, "net.minecraftforge:failtool:1.0", tool("Fail")),
        maven_library(mirror, FORGE_MAVEN, join_coordinate, join_jar, false), // the host does not serve it
        maven_library(mirror, FORGE_MAVEN, "de.oceanlabs.mcp:mcp_config:" + mcp + "@zip", mcp_zip),
        maven_library(mirror, FORGE_MAVEN, "net.minecraftforge:fmlcore:" + forge.name,
                      filler(forge.name + " fmlcore", 2500)),
        universal_entry,
        // An older gson than the game's: the game's class path must never see it.
        maven_library(mirror, LIBRARIES, "com.google.code.gson:gson:2.10.1", filler("gson 2.10.1", 1800)),
    });
    // Installer copies lie under maven/ at the very path their library entry gives, so both come
    // from maven_path.
    forge.entries["maven/" + maven_path(join_coordinate)] = join_jar;
    forge.entries["maven/" + maven_path(universal_coordinate)] = universal;

    // What the processors make, worked out the way they do it.
    const std::string client_jar =
        platform::read_file(mirror.local_path(vanilla["downloads"]["client"]["url"]));
    const std::string binpatch = filler(forge.name + " client binpatch", 3000);
    // From here on each string must equal the Java tool's output byte for byte, since the profile
    // declares SHA-1s computed from them. The mappings feed `extra`, and `slim` feeds `patched`.
    const std::string mappings = std::string("mappings ") + MCP + "\n" + mcp_zip;
    // With an odd size the spare byte goes to `extra`: a client jar of 1001 bytes puts 500 into
    // `slim` and 501 into `extra`.
    const size_t half = client_jar.size() / 2;
    const std::string slim = "slim\n" + client_jar.substr(0, half);
    const std::string extra = "extra\n" + mappings + client_jar.substr(half);
    // The tail repeats the patch processor's --side and --game arguments, such as "client 1.20.1",
    // so this holds for a client install only.
    const std::string patched = slim + "\n--patched--\n" + binpatch + "\nclient " + game;
    // Named without the leading slash that BINPATCH uses in the profile to point at an entry of
    // the installer.
    forge.entries["data/client.lzma"] = binpatch;
    forge.entries["data/server.lzma"] = filler(forge.name + " server binpatch", 2000);
    const std::string mappings_coordinate = "de.oceanlabs.mcp:mcp_config:" + mcp + ":mappings@txt";
    const std::string slim_coordinate = "net.minecraft:client:" + mcp + ":slim";
    const std::string extra_coordinate = "net.minecraft:client:" + mcp + ":extra";
    const std::string patched_coordinate = "net.minecraftforge:forge:" + forge.name + ":client";
    // Mojang's mappings, which Forge's DOWNLOAD_MOJMAPS task fetches from the version's downloads.
    const std::string mojmaps_coordinate = "net.minecraft:client:" + mcp + ":mappings@txt";
    const std::string mojmaps =
        platform::read_file(mirror.local_path(vanilla["downloads"]["client_mappings"]["url"]));
    // Client side only. The first two have no SHA-1 declared in the profile, so this map is where
    // their expected content can be found.
    forge.outputs = {{maven_path(mojmaps_coordinate), mojmaps},
                     {maven_path(mappings_coordinate), mappings},
                     {maven_path(slim_coordinate), slim},
                     {maven_path(extra_coordinate), extra},
                     {maven_path(patched_coordinate), patched}};
    // Data values come in three forms: '...' is literal text, [...] a coordinate standing for its
    // file under libraries/, and a leading slash marks an installer entry.
    auto literal = [](const std::string& text) { return "'" + text + "'"; };

    const std::string log = std::string("{ROOT}/") + FORGE_PROCESSOR_LOG;
    // The order of the processors matters: splitting reads the {MAPPINGS} the mapping tool wrote,
    // and patching reads the {MC_SLIM} that splitting wrote.
    forge.profile = {
        {"_comment_", {"A synthetic Forge build for tests."}},
        {"spec", 1},
        {"profile", "forge"},
        {"version", forge.id},
        {"path", nullptr},
        {"minecraft", game},
        {"json", "/version.json"},
        {"logo", "/big_logo.png"},
        {"data",
         {{"MOJMAPS",
           both_sides("[" + mojmaps_coordinate + "]", "[net.minecraft:server:" + mcp + ":mappings@txt]")},
          {"MAPPINGS", both_sides("[" + mappings_coordinate + "]", "[" + mappings_coordinate + "]")},
          {"MCP_VERSION", both_sides(literal(MCP), literal(MCP))},
          {"MC_SLIM", both_sides("[" + slim_coordinate + "]", "[net.minecraft:server:" + mcp + ":slim]")},
          {"MC_SLIM_SHA", both_sides(literal(platform::sha1_hex(slim)), literal(std::string(40, 'a')))},
          {"MC_EXTRA", both_sides("[" + extra_coordinate + "]", "[net.minecraft:server:" + mcp + ":extra]")},
          {"MC_EXTRA_SHA", both_sides(literal(platform::sha1_hex(extra)), literal(std::string(40, 'b')))},
          {"BINPATCH", both_sides("/data/client.lzma", "/data/server.lzma")},
          {"PATCHED", both_sides("[" + patched_coordinate + "]",
                                 "[net.minecraftforge:forge:" + forge.name + ":server]")},
          {"PATCHED_SHA", both_sides(literal(platform::sha1_hex(patched)), literal(std::string(40, 'c')))}}},
        {"processors", Json::array({
                           {{"sides", {"server"}},
                            {"jar", "net.minecraftforge:failtool:1.0"},
                            {"classpath", Json::array()},
                            {"args", {"--task", "EXTRACT_FILES", "--archive", "{INSTALLER}"}}},
                           // Fetched by the installing side itself: the tool would fail if run.
                           {{"jar", "net.minecraftforge:failtool:1.0"},
                            {"classpath", Json::array()},
                            {"args",
                             {"--task", "DOWNLOAD_MOJMAPS", "--version", "{MINECRAFT_VERSION}", "--side",
                              "{SIDE}", "--output", "{MOJMAPS}"}}},
                           {{"jar", "net.minecraftforge:mappingtool:1.0"},
                            {"classpath", Json::array()},
                            {"args",
                             {"--input", "[de.oceanlabs.mcp:mcp_config:" + mcp + "@zip]", "--version",
                              "{MCP_VERSION}", "--output", "{MAPPINGS}", "--log", log}}},
                           {{"sides", {"client"}},
                            {"jar", "net.minecraftforge:splittool:1.0"},
                            {"classpath", Json::array()},
                            {"args",
                             {"--input", "{MINECRAFT_JAR}", "--slim", "{MC_SLIM}", "--extra", "{MC_EXTRA}",
                              "--srg", "{MAPPINGS}", "--log", log}},
                            {"outputs", {{"{MC_SLIM}", "{MC_SLIM_SHA}"}, {"{MC_EXTRA}", "{MC_EXTRA_SHA}"}}}},
                           {{"jar", "net.minecraftforge:patchtool:1.0"},
                            {"classpath", {join_coordinate}},
                            {"args",
                             {"--clean", "{MC_SLIM}", "--apply", "{BINPATCH}", "--output", "{PATCHED}",
                              "--side", "{SIDE}", "--game", "{MINECRAFT_VERSION}", "--log", log}},
                            {"outputs", {{"{PATCHED}", "{PATCHED_SHA}"}}}},
                       })},
        {"libraries", profile_libraries},
    };

    // The ${...} names stay as they are for the launcher to fill in. The module path below spells
    // out the paths of bootstraplauncher 1.1.2 and asm 9.8, so a new version must be changed there
    // and in the libraries.
    const std::string library_dir = "${library_directory}/";
    // Building this document also publishes its three libraries.
    forge.version = {
        {"id", forge.id},
        {"time", "2025-10-09T22:56:29+00:00"},
        {"releaseTime", "2025-10-09T22:56:29+00:00"},
        {"type", "release"},
        {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
        {"inheritsFrom", game},
        {"logging", Json::object()},
        {"arguments",
         {{"game",
           {"--launchTarget", "forgeclient", "--fml.forgeVersion", build, "--fml.mcVersion", game,
            "--fml.forgeGroup", "net.minecraftforge", "--fml.mcpVersion", MCP}},
          {"jvm",
           {"-DignoreList=bootstraplauncher,asm,fmlcore,forge-,${version_name}.jar",
            "-DlibraryDirectory=${library_directory}", "-p",
            library_dir +
                "cpw/mods/bootstraplauncher/1.1.2/bootstraplauncher-1.1.2.jar${classpath_separator}" +
                library_dir + "org/ow2/asm/asm/9.8/asm-9.8.jar",
            "--add-modules", "ALL-MODULE-PATH"}}}},
        {"libraries", Json::array({
                          maven_library(mirror, FORGE_MAVEN, "cpw.mods:bootstraplauncher:1.1.2",
                                        filler("bootstraplauncher", 1200)),
                          maven_library(mirror, FORGE_MAVEN, "org.ow2.asm:asm:9.8", filler("asm 9.8", 1400)),
                          maven_library(mirror, FORGE_MAVEN, "net.minecraftforge:fmlloader:" + forge.name,
                                        filler(forge.name + " fmlloader", 1600)),
                      })},
    };
    return forge;
}

std::map<std::string, std::string> read_class_folder(const fs::path& dir)
{
    // Keys must look like "synthetic/Args.class", so `dir` is the folder that holds synthetic/. A
    // folder that does not exist throws; an empty one gives an empty map, which class_file later
    // refuses.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[platform::generic_path_utf8(entry.path().lexically_relative(dir))] =
                platform::read_file(entry.path());
    return files;
}

void run_runtime_with(Mirror& mirror, const std::string& platform_key, const fs::path& java)
{
    Json manifest = mirror.runtime_manifest(platform_key);
    // Matched by its ending, because some runtimes keep bin/java deeper, as in a macOS bundle. The
    // type check passes over directories and links; with several matches the last one wins.
    std::string program;
    for (const auto& [path, entry] : manifest["files"].items())
        if (path.ends_with("bin/java") && entry.value("type", "") == "file")
            program = path;
    if (program.empty())
        throw std::invalid_argument("the " + platform_key + " runtime has no bin/java");
    // exec replaces the shell with Java, so the exit code and signals are Java's own, and "$@"
    // passes arguments with spaces on unbroken.
    const std::string script = "#!/bin/sh\nexec " + quoted_for_sh(platform::path_utf8(java)) + " \"$@\"\n";
    const std::string sha1 = platform::sha1_hex(script);
    const std::string url = DATA + sha1 + "/java";
    mirror.put(url, script);
    // SHA-1 and size must describe the script, or a client checking its download would reject it.
    // This edits a local copy, which takes effect with the call below, once the script is already
    // in place.
    manifest["files"][program]["downloads"]["raw"] = {{"sha1", sha1}, {"size", script.size()}, {"url", url}};
    mirror.set_runtime_manifest(platform_key, manifest);
}

void windows_runtime_programs(Mirror& mirror, const std::string& platform_key, const std::string& program)
{
    Json manifest = mirror.runtime_manifest(platform_key);
    const std::string sha1 = platform::sha1_hex(program);
    for (const char* name : {"java.exe", "javaw.exe"}) {
        const std::string path = std::string("bin/") + name;
        // Checked first because [] on a JSON object would quietly add the absent path. Throwing
        // here leaves the mirror's manifest as it was.
        if (!manifest["files"].contains(path))
            throw std::invalid_argument("the " + platform_key + " runtime has no " + path);
        // Both programs have the same bytes and so the same SHA-1; the file name at the end keeps
        // their URLs apart.
        const std::string url = DATA + sha1 + "/" + name;
        mirror.put(url, program);
        manifest["files"][path]["downloads"]["raw"] = {
            {"sha1", sha1}, {"size", program.size()}, {"url", url}};
    }
    mirror.set_runtime_manifest(platform_key, manifest);
}

} // namespace lorvane::mirror
