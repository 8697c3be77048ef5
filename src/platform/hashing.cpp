/*
 * Computes SHA-1 and SHA-256 digests as hex text through OpenSSL's EVP interface. A Hasher owns
 * one digest context, fed by update and closed by hex_digest; the free functions wrap that
 * sequence for data in memory and for files read in pieces.
 */
#include "platform/hashing.h"

#include "platform/error_text.h"
#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/text.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace lorvane::platform
{

// Defined here so that the header needs no OpenSSL types. EVP_MD_CTX_free accepts null, so a
// failed allocation needs no special case.
struct Hasher::State
{
    EVP_MD_CTX* ctx = nullptr;
    ~State() { EVP_MD_CTX_free(ctx); }
};

Hasher::Hasher(HashKind kind) : state_(std::make_unique<State>())
{
    state_->ctx = EVP_MD_CTX_new();
    const EVP_MD* md = kind == HashKind::sha1 ? EVP_sha1() : EVP_sha256();
    // On a throw the already built `state_` still frees the context.
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, md, nullptr) != 1)
        throw std::runtime_error("해시 계산을 시작하지 못했습니다.");
}

// These are defaulted here, where State is complete, because unique_ptr needs that to delete it. A
// moved-from Hasher has no state and must not be updated or finished.
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(std::string_view data)
{
    if (!data.empty())
        EVP_DigestUpdate(state_->ctx, data.data(), data.size());
}

std::string Hasher::hex_digest()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->ctx, digest.data(), &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0xA7 becomes "a7". SHA-1's 20 bytes give 40 characters, SHA-256's
        // 32 give 64.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0xF]);
    }
    return out;
}

std::string sha1_hex(std::string_view data)
{
    Hasher h(HashKind::sha1);
    h.update(data);
    return h.hex_digest();
}

std::string sha256_hex(std::string_view data)
{
    Hasher h(HashKind::sha256);
    h.update(data);
    return h.hex_digest();
}

// Reads 64 KiB at a time, so memory use does not grow with the file. An empty file yields the
// digest of empty input.
std::string file_hex_digest(const std::filesystem::path& path, HashKind kind)
{
    const FilePtr in = open_file(path, "rb");
    if (!in)
        throw std::runtime_error(file_failure_text(FileAction::read, path, errno_code(errno)));
    Hasher h(kind);
    std::array<char, 1 << 16> buffer{};
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0)
        h.update(std::string_view(buffer.data(), got));
    // fread returns 0 both at the end and on an error; without this check a partly read file would
    // get a digest.
    if (std::ferror(in.get()))
        throw std::runtime_error(file_failure_text(FileAction::read, path, errno_code(errno)));
    return h.hex_digest();
}

} // namespace lorvane::platform
