#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace lorvane::platform
{

enum class HashKind
{
    sha1,
    sha256
};

// Incremental digest. Usage: Hasher h(HashKind::sha1); h.update(piece)...; h.hex_digest().
class Hasher
{
public:
    explicit Hasher(HashKind kind);
    ~Hasher();
    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;

    void update(std::string_view data);
    // Lower-case hex. Finishes the digest: call once.
    std::string hex_digest();

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::string sha1_hex(std::string_view data);
std::string sha256_hex(std::string_view data);
// Digest of a file's content; throws std::runtime_error when it can't be read.
std::string file_hex_digest(const std::filesystem::path& path, HashKind kind);

} // namespace lorvane::platform
