#pragma once
// A synthetic upstream: a folder laid out like Mojang's hosts (version manifest, version JSON, client
// jar, libraries, asset index and objects, logging configuration, Java runtime index, manifests and
// files), every file with its true SHA-1 and size, every URL inside it pointing at the real hosts.
// Serve the folder (FolderServer) and hand the installer rewrites(origin), and it installs from here.
//
// Usage:
//   lorvane::mirror::Mirror m(dir, {});                 // a small made-up version "1.20.1"
//   auto version = m.version_json(); version["libraries"].push_back(...); m.set_version_json(version);

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lorvane::mirror
{

using Json = nlohmann::json;

struct MirrorOptions
{
    std::string version_id = "1.20.1";
    // A real version JSON whose shape to copy (libraries, arguments, logging, javaVersion); null
    // makes a small one with a few libraries per OS and one old-style natives library.
    Json version_template;
    // A real asset index whose names and sizes to copy; null makes `asset_count` objects.
    Json asset_index_template;
    int asset_count = 12;
    // Sizes taken from templates are multiplied by this (at least one byte stays).
    double size_scale = 1.0;
    std::string runtime_component = "java-runtime-gamma";
    std::vector<std::string> runtime_platforms = {"linux", "windows-x64", "mac-os", "mac-os-arm64"};
    int runtime_files = 8; // plain files besides the java program, per platform
    long long runtime_file_size = 1500;
};

// The hosts a mirror stands in for, and the folder each one is served from.
const std::vector<std::pair<std::string, std::string>>& mirrored_hosts();

class Mirror
{
public:
    Mirror(const std::filesystem::path& root, const MirrorOptions& options);

    const std::filesystem::path& root() const { return root_; }
    // FROM=TO pairs that send the real hosts to `origin` (e.g. "https://127.0.0.1:4431").
    std::vector<std::pair<std::string, std::string>> rewrites(const std::string& origin) const;
    // The same as one "FROM=TO;FROM=TO" text.
    std::string rewrite_spec(const std::string& origin) const;

    // Where a real URL's file lies in the folder; throws for a URL of no mirrored host.
    std::filesystem::path local_path(const std::string& url) const;
    // Writes content for a URL, returning its SHA-1.
    std::string put(const std::string& url, const std::string& content);

    const Json& manifest() const { return manifest_; }
    const Json& version_json() const { return version_; }
    const Json& asset_index() const { return asset_index_; }
    const Json& runtime_index() const { return runtime_index_; }
    const Json& runtime_manifest(const std::string& platform_key) const
    {
        return runtime_manifests_.at(platform_key);
    }

    // Publish changed documents: each one is stored under its new SHA-1 and every document that
    // refers to it (version JSON, manifest, runtime index) is updated and published in turn.
    void set_version_json(const Json& version);
    void set_asset_index(const Json& index);
    void set_runtime_manifest(const std::string& platform_key, const Json& manifest);

    // Files in the folder and their total size.
    size_t file_count() const;

    // The digests an installer pointed here must trust instead of the real files' ones: lorvane-install's
    // pin options ("--version-json-sha1", "VERSION=SHA1", "--runtime-manifest-sha1", "PLATFORM=SHA1", ...,
    // and "--forge-installer-sha1", "FORGE_NAME=SHA1" for each Forge installer it publishes).
    std::vector<std::string> pin_arguments() const;

private:
    void build_version(const MirrorOptions& options);
    void build_assets(const MirrorOptions& options);
    void build_runtime(const MirrorOptions& options);
    Json publish_library_file(const std::string& path, long long size, bool zip);
    Json publish_object(const std::string& url_dir, const std::string& name, const std::string& content);

    std::filesystem::path root_;
    std::string version_id_;
    std::string component_;
    Json manifest_;
    Json version_;
    Json asset_index_;
    Json runtime_index_;
    std::map<std::string, Json> runtime_manifests_;
};

// Deterministic filler bytes: the same seed always gives the same content.
std::string filler(const std::string& seed, size_t size);

// The digests to pin for a mirror folder written earlier (the version JSON of `version_id`, each
// platform's manifest of runtime `component`, each Forge installer it publishes), as
// lorvane-install's options.
std::vector<std::string> pin_arguments_for(const std::filesystem::path& root,
                                           const std::string& version_id = "1.20.1",
                                           const std::string& component = "java-runtime-gamma");
// The Forge build that a mirror folder's promotions file recommends for `version_id` ("47.4.10") and
// its installer's SHA-1 (the ".sha1" served beside it); both empty when it publishes none.
struct ForgePin
{
    std::string build;
    std::string sha1;
};
ForgePin forge_pin_for(const std::filesystem::path& root, const std::string& version_id = "1.20.1");
// The same as the launcher's build settings: VERSION_JSON_SHA1, RUNTIME_MANIFEST_SHA1S, and
// FORGE_VERSION_PIN and FORGE_INSTALLER_SHA1 lines when the folder publishes Forge.
std::string pin_build_settings(const std::filesystem::path& root, const std::string& version_id = "1.20.1",
                               const std::string& component = "java-runtime-gamma");

// A zip archive (a jar) holding the given entries, made in memory.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries);

} // namespace lorvane::mirror
