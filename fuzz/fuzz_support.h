#pragma once
// Helpers shared by the fuzz targets. Each target defines LLVMFuzzerTestOneInput; it is linked either
// with libFuzzer (LORVANE_FUZZ) or with replay_main.cpp, which feeds it files from the command line.
//
// A target lets the failures its code documents (exceptions carrying a reason) pass, and stops the
// process with FUZZ_CHECK when a promise of that code is broken, so that libFuzzer keeps the input.

#include "platform/os_info.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::fuzz
{

// Prints what broke and aborts.
[[noreturn]] void fail(const char* file, int line, const char* condition, const std::string& detail);

#define FUZZ_CHECK(condition, detail)                                                                        \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::lorvane::fuzz::fail(__FILE__, __LINE__, #condition, (detail));                                 \
    } while (false)

inline std::string_view as_text(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at the first `separator`: the part before and the rest (empty when there is none).
std::pair<std::string_view, std::string_view> cut(std::string_view input, char separator);

// A folder of this process's own under the system's temporary folder, removed when the process
// ends normally. Targets that need files work below it.
const std::filesystem::path& scratch_root();

// Removes `dir` with everything in it and makes it again, empty.
void fresh_dir(const std::filesystem::path& dir);

// Every system whose differences the installation engine knows: the three families on their
// architectures, with release texts for version rules.
const std::vector<platform::OsInfo>& every_os();

// True when `path` lies strictly inside `dir`, both taken lexically (no link is followed).
bool lexically_inside(const std::filesystem::path& path, const std::filesystem::path& dir);

// Writes `data` to `path` (parents made), without the flush to disk that the code under test does.
void write_plain(const std::filesystem::path& path, std::string_view data);

// Writes a zip archive holding `entries` (name, content) in this order; a later entry of the same
// name replaces an earlier one. Names libzip refuses are left out. Returns the names written.
std::vector<std::string> write_zip(const std::filesystem::path& path,
                                   const std::vector<std::pair<std::string, std::string>>& entries);

// With LORVANE_FUZZ_VERBOSE set, prints why the code under test refused an input: to see how far
// a seed gets.
void note_refusal(const char* where, const std::exception& e);

// Makes the process quiet: console lines that the code under test prints on refused input go nowhere.
void silence_console();

} // namespace lorvane::fuzz
