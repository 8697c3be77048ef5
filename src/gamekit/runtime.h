#pragma once
// Mojang's Java runtimes: the index of builds per platform, one build's file list, and laying it
// out as runtime/<component>/<platform>/<component>/ in the game directory.

#include "gamekit/upstream.h"
#include "platform/download_engine.h"
#include "platform/os_info.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lorvane::gamekit
{

// The {sha1, size, url} of the first build of `component` for `platform_key`, or null when the index
// lists none.
nlohmann::json runtime_manifest_ref(const nlohmann::json& index, const std::string& platform_key,
                                    const std::string& component);

std::filesystem::path runtime_folder(const std::filesystem::path& game_dir, const std::string& component,
                                     const std::string& platform_key);
std::filesystem::path runtime_home(const std::filesystem::path& game_dir, const std::string& component,
                                   const std::string& platform_key);

// Remembers whether Mojang publishes `component` for this platform, so that building a command
// knows when a Java from the PATH is the right fallback.
void mark_runtime_published(const std::filesystem::path& game_dir, const std::string& component,
                            const std::string& platform_key, bool published);
bool runtime_unpublished(const std::filesystem::path& game_dir, const std::string& component,
                         const std::string& platform_key);

struct RuntimePlan
{
    std::filesystem::path manifest_path;
    std::filesystem::path home;
    std::vector<platform::DownloadItem> files;
    std::vector<std::filesystem::path> directories;
    std::vector<std::pair<std::filesystem::path, std::string>> links; // link, target as published
};

// Fills `plan` from a runtime manifest. Every path must stay inside `home`, and every link target
// too: a target is some "../" steps followed by a path without any, resolved from the link's own
// folder. Nothing may lie behind a link of the manifest. Anything else is refused
// (std::runtime_error) before anything is written.
void plan_runtime(RuntimePlan& plan, const nlohmann::json& manifest, const std::filesystem::path& home,
                  const Upstream& upstream);

// Removes every link on disk that stands where the plan puts a folder, or on the way to anything the
// plan places: the plan places no link there, so it is one an earlier install (of another manifest)
// left. Creating or writing through it would put files wherever it leads. Run before anything of the
// plan is written. Throws std::runtime_error when such a link cannot be removed.
void remove_stale_links(const RuntimePlan& plan);

// Refuses a link target that could lead outside the runtime (see plan_runtime).
void check_link_target(const std::string& link_path, const std::string& target);

// After the files are in place: the empty directories and the links.
void finish_runtime(const RuntimePlan& plan);

// A Java found on the PATH or under JAVA_HOME, for systems where Mojang publishes no runtime.
// Throws, saying what was looked for, when there is none.
std::filesystem::path system_java(const platform::OsInfo& os);

} // namespace lorvane::gamekit
