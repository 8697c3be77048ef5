#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lorvane::platform
{

// The largest entry read or extracted: Forge's installer holds jars of a few megabytes each, and a
// small archive must not inflate into memory without end.
inline constexpr unsigned long long MAX_ZIP_ENTRY_BYTES = 256ULL * 1024 * 1024;

// Read access to a zip archive (a jar). Failures throw std::runtime_error naming the archive; an
// entry larger than `max_entry_bytes` (as declared or as it inflates) is refused.
// Usage: ZipReader zip(path); for (auto& name : zip.entry_names()) ...; zip.read("META-INF/MANIFEST.MF");
class ZipReader
{
public:
    explicit ZipReader(const std::filesystem::path& archive,
                       unsigned long long max_entry_bytes = MAX_ZIP_ENTRY_BYTES);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    std::vector<std::string> entry_names() const;
    bool contains(const std::string& name) const;
    // The whole content of one entry; with `max_bytes`, refused over that (when below the reader's).
    std::string read(const std::string& name) const;
    std::string read(const std::string& name, unsigned long long max_bytes) const;

    // Writes every file entry for which `wanted` says yes (all when it is empty) under `dest`, each
    // through a temporary name. An entry whose name would leave `dest` is refused before anything
    // is written. Returns the number of files written.
    size_t extract_to(const std::filesystem::path& dest,
                      const std::function<bool(const std::string& name)>& wanted = {}) const;

private:
    std::string read_index(unsigned long long index, const std::string& name,
                           unsigned long long max_bytes) const;

    struct State;
    std::unique_ptr<State> state_;
};

// A zip archive holding the given (name, content) entries, in that order, as bytes.
std::string zip_archive(const std::vector<std::pair<std::string, std::string>>& entries);

} // namespace lorvane::platform
