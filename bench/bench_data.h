#pragma once
// The benchmarks' inputs, all generated: a stand-in data folder (local CA, accounts, file server
// with notice, mods and agent archive) whose upstream is replaced by a mirror with the real shape of
// 1.20.1 (its library list, asset index 5's 3,560 objects with scaled sizes, a Java runtime of
// several hundred files) and a Forge 47.4.10 installer with small processors. The game is the
// stand-in game, which stays up while "bench-game-hold" exists in its game directory.

#include <filesystem>
#include <string>

namespace lorvane::bench
{

struct DataOptions
{
    std::filesystem::path samples_dir;   // the real 1.20.1 version JSON and asset index 5
    std::filesystem::path java_dir;      // bench/java: the benchmarks' own Java sources
    double size_scale = 0.05;            // every published size is multiplied by this
    int runtime_files = 400;             // files of the Java runtime besides bin/java
    long long runtime_file_size = 19000; // about the real runtime's average file size, scaled
};

struct DataSummary
{
    size_t asset_objects = 0;
    size_t libraries = 0;
    size_t runtime_files = 0;
    long long published_bytes = 0; // everything the upstream folder holds
    std::string forge_version;     // "1.20.1-47.4.10"
};

inline constexpr const char* GAME_VERSION = "1.20.1";
inline constexpr const char* FORGE_NAME = "1.20.1-47.4.10";
inline constexpr const char* FORGE_ID = "1.20.1-forge-47.4.10";
inline constexpr const char* GAME_HOLD_FILE = "bench-game-hold";

// Generates the data folder anew (a folder of earlier benchmark data is replaced). Needs a JDK 17.
DataSummary generate_data(const std::filesystem::path& data_dir, const DataOptions& options);

} // namespace lorvane::bench
