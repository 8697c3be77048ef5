#include "bench_data.h"

#include "mirror/forge_mirror.h"
#include "mirror/mirror.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/os_info.h"
#include "standin/data_layout.h"
#include "standin/generate.h"
#include "standin/java_build.h"

#include <set>
#include <stdexcept>
#include <system_error>

namespace lorvane::bench
{
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace
{

// Ends in a slash because publish_object appends the hash directly.
const char* const DATA_HOST = "https://piston-data.mojang.com/v1/objects/";
const char* const BOOTSTRAP_SOURCE = "cpw/mods/bootstraplauncher/BootstrapLauncher.java";

// The stand-in game's sources with the benchmarks' own Forge entry point in place of its own.
std::vector<standin::JavaSource> game_sources(const fs::path& java_dir)
{
    // The entry left out and the one appended last have the same path, so the list names that
    // class once. Two sources for it would be a duplicate class to the compiler.
    std::vector<standin::JavaSource> sources;
    for (const auto& source : standin::standin_java_sources())
        if (source.path != BOOTSTRAP_SOURCE)
            sources.push_back(source);
    sources.push_back({BOOTSTRAP_SOURCE, platform::read_file(java_dir / BOOTSTRAP_SOURCE)});
    return sources;
}

// The classes come back in memory, so the work folder can go at once. Its removal takes an error
// code: a folder that cannot be deleted does not fail the run.
std::map<std::string, std::string>
compile(const standin::Jdk& jdk, const std::vector<standin::JavaSource>& sources, const fs::path& work)
{
    auto classes = standin::compile_java(jdk, sources, work);
    std::error_code ec;
    fs::remove_all(work, ec);
    return classes;
}

// The hash is taken from the bytes being published and used both in the URL and in the returned
// entry, so a client that checks SHA-1 and size against the version JSON finds them matching.
Json publish_object(mirror::Mirror& upstream, const std::string& name, const std::string& content)
{
    const std::string sha1 = platform::sha1_hex(content);
    const std::string url = DATA_HOST + sha1 + "/" + name;
    upstream.put(url, content);
    return {{"sha1", sha1}, {"size", content.size()}, {"url", url}};
}

} // namespace

DataSummary generate_data(const fs::path& data_dir, const DataOptions& options)
{
    // The stand-in's folder: CA, accounts (few hash rounds: the account server's hashing is not
    // what is measured), file server content; its small upstream is replaced below.
    standin::GenerateOptions standin_options;
    standin_options.asset_count = 1;
    standin_options.password_iterations = 1000;
    standin::generate(data_dir, standin_options);
    const standin::DataLayout layout{fs::absolute(data_dir)};
    fs::remove_all(layout.upstream());

    const standin::Jdk jdk = standin::find_jdk();
    const auto game_classes = compile(jdk, game_sources(options.java_dir), layout.root / ".bench-java");
    const auto processor_classes =
        compile(jdk, standin::forge_processor_sources(), layout.root / ".bench-java-processors");

    mirror::MirrorOptions mirror_options;
    mirror_options.version_template = Json::parse(platform::read_file(options.samples_dir / "1.20.1.json"));
    mirror_options.asset_index_template =
        Json::parse(platform::read_file(options.samples_dir / "asset_index_5.json"));
    mirror_options.size_scale = options.size_scale;
    const std::string platform_key = platform::java_runtime_platform(platform::current_os());
    if (platform_key.empty())
        throw std::runtime_error("Mojang publishes no Java runtime for this system");
    mirror_options.runtime_platforms = {platform_key};
    mirror_options.runtime_files = options.runtime_files;
    mirror_options.runtime_file_size = options.runtime_file_size;
    mirror::Mirror upstream(layout.upstream(), mirror_options);

    // The client jar is the stand-in game, padded to the scaled size of the real one.
    Json version = upstream.version_json();
    // Read from the template, before any scaling. A size of 20,000,000 at scale 0.05 asks for
    // 1,000,000 bytes of padding; a missing size counts as 0.
    const long long real_client_size =
        mirror_options.version_template["downloads"]["client"].value("size", 0LL);
    std::map<std::string, std::string> game_entries;
    std::map<std::string, std::string> bootstrap_entries;
    for (const auto& [name, content] : game_classes) {
        // rfind with position 0 tests for a prefix. Agent classes are skipped before both maps are
        // filled, so neither jar contains them.
        if (name.rfind("lorvane/standin/agent/", 0) == 0)
            continue;
        game_entries[name] = content;
        if (name.rfind("cpw/mods/bootstraplauncher/", 0) == 0 || name.rfind("lorvane/standin/", 0) == 0)
            bootstrap_entries[name] = content;
    }
    game_entries["lorvane/bench/padding.bin"] = mirror::filler(
        "client padding", static_cast<size_t>(static_cast<double>(real_client_size) * options.size_scale));
    version["downloads"]["client"] =
        publish_object(upstream, "client.jar",
                       standin::make_jar(game_entries, {"Main-Class: net.minecraft.client.main.Main"}));
    // The edited JSON is a local copy; the mirror gets the new client entry through this call.
    upstream.set_version_json(version);
    // The runtime's bin/java starts this machine's JDK, so that the processors and the game run.
    mirror::run_runtime_with(upstream, platform_key, jdk.java);

    // Forge: a build shaped like 47.4.10 whose module path holds real jars with the game in them.
    mirror::SyntheticForgeOptions forge_options;
    forge_options.classes = processor_classes;
    mirror::ForgeBuild forge = mirror::synthetic_forge(upstream, forge_options);
    // Taken by reference, so an assignment replaces the entry inside forge.version. This has to
    // happen before publish_forge is given the build.
    for (auto& library : forge.version["libraries"]) {
        const std::string name = library.value("name", "");
        if (name.rfind("cpw.mods:bootstraplauncher:", 0) == 0)
            library = mirror::maven_library(upstream, mirror::FORGE_MAVEN, name,
                                            standin::make_jar(bootstrap_entries, {}));
        else if (name.rfind("org.ow2.asm:", 0) == 0)
            library = mirror::maven_library(upstream, mirror::FORGE_MAVEN, name, standin::make_jar({}, {}));
    }
    mirror::publish_forge(upstream, forge);
    mirror::publish_forge_promotions(upstream, {{std::string(GAME_VERSION) + "-latest", "47.4.10"},
                                                {std::string(GAME_VERSION) + "-recommended", "47.4.10"}});

    DataSummary summary;
    // Several asset names can share one hash. The set counts such an object once, so two names
    // with the same content add 1, not 2.
    std::set<std::string> hashes;
    for (const auto& [name, object] : upstream.asset_index()["objects"].items())
        hashes.insert(object.value("hash", name));
    summary.asset_objects = hashes.size();
    summary.libraries = upstream.version_json()["libraries"].size();
    summary.runtime_files = upstream.runtime_manifest(platform_key)["files"].size();
    for (const auto& entry : fs::recursive_directory_iterator(layout.upstream()))
        if (entry.is_regular_file())
            summary.published_bytes += static_cast<long long>(entry.file_size());
    summary.forge_version = forge.name;
    return summary;
}

} // namespace lorvane::bench
