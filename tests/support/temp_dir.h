#pragma once

#include <filesystem>
#include <string>

namespace lorvane::test
{

// A fresh directory under the system temp folder, removed with everything in it on destruction.
class TempDir
{
public:
    explicit TempDir(const std::string& prefix = "lorvane-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace lorvane::test
