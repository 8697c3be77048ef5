#pragma once
// Forge's part of the synthetic upstream: the promotions file, and installer jars laid out like
// Forge's (install_profile.json, version.json, data/ files, maven/ copies of libraries) whose
// libraries and processor jars lie on Forge's maven and Mojang's library host, each with its true
// SHA-1. The processors are small Java programs (forge_processors/, compiled by the caller) that
// behave like Forge's in shape: they read inputs, write outputs whose SHA-1 the profile declares
// and note every run in a log.
//
// Usage:
//   ForgeBuild forge = synthetic_forge(mirror, {.classes = read_class_folder(dir)});
//   forge.profile["data"]["MC_SLIM_SHA"]["client"] = "'0000...'";   // break it, if wanted
//   publish_forge(mirror, forge);
//   publish_forge_promotions(mirror, {{"1.20.1-recommended", "47.4.10"}});

#include "mirror/mirror.h"

#include <filesystem>
#include <map>
#include <string>

namespace lorvane::mirror
{

inline constexpr const char* FORGE_MAVEN = "https://maven.minecraftforge.net/";
inline constexpr const char* FORGE_PROMOTIONS_URL =
    "https://files.minecraftforge.net/net/minecraftforge/forge/promotions_slim.json";
// Where the synthetic processors note their runs, one tool name per line, under the game directory.
inline constexpr const char* FORGE_PROCESSOR_LOG = "forge-processors.log";

// Forge's promotions file with these promos ({"1.20.1-recommended": "47.4.10", ...}).
void publish_forge_promotions(Mirror& mirror, const Json& promos);

// One Forge build: what goes into its installer jar.
struct ForgeBuild
{
    std::string name;                           // "1.20.1-47.4.10", as Forge's maven names it
    std::string id;                             // the version id it installs, "1.20.1-forge-47.4.10"
    Json profile;                               // install_profile.json
    Json version;                               // version.json
    std::map<std::string, std::string> entries; // further installer entries (data/..., maven/...)
    // What the processors make, by path under libraries/ (from the data's "[...]" values).
    std::map<std::string, std::string> outputs;
};

// A library entry {"name", "downloads": {"artifact": {path, sha1, size, url}}} for `content` at the
// coordinate's Maven path under `repository` (FORGE_MAVEN, or Mojang's library host). With
// `publish` false the URL names the file but the host does not serve it.
Json maven_library(Mirror& mirror, const std::string& repository, const std::string& coordinate,
                   const std::string& content, bool publish = true);

// The installer jar of a build, made in memory.
std::string forge_installer(const ForgeBuild& build);

// Writes the installer jar and its ".sha1" where Forge's maven keeps them; returns the jar's SHA-1.
std::string publish_forge(Mirror& mirror, const ForgeBuild& build);

struct SyntheticForgeOptions
{
    std::string forge_build = "47.4.10";
    // The compiled forge_processors/ classes, by their path in a jar ("synthetic/Split.class").
    std::map<std::string, std::string> classes;
};

// A build for the mirror's version, shaped like Forge 47.4.10: a server-only processor (which
// fails if run), then MCP_DATA-, jarsplitter- and binarypatcher-like processors, the first without
// declared outputs; libraries on both hosts and in the installer's maven/ folder (one of those
// with a URL the host does not serve, one with none); install-profile libraries that must stay off
// the game's class path; a version.json with Forge's kind of JVM arguments. Not yet published.
ForgeBuild synthetic_forge(Mirror& mirror, const SyntheticForgeOptions& options);

// Every file under `dir`, by its path relative to it with '/' separators.
std::map<std::string, std::string> read_class_folder(const std::filesystem::path& dir);

// A jar of `entries` whose manifest holds `main_class`; long names are folded onto continuation
// lines as the jar tool does.
std::string processor_jar(const std::map<std::string, std::string>& entries, const std::string& main_class);

// Makes the Java runtime the mirror publishes for `platform_key` start the real `java` (a shell
// script in place of its bin/java), so that processors run with the runtime the game uses.
void run_runtime_with(Mirror& mirror, const std::string& platform_key, const std::filesystem::path& java);

// Makes `program` (an executable's bytes) the bin/java.exe and bin/javaw.exe of the Windows runtime
// the mirror publishes for `platform_key`.
void windows_runtime_programs(Mirror& mirror, const std::string& platform_key, const std::string& program);

} // namespace lorvane::mirror
