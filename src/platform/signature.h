#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lorvane::platform
{

// Ed25519 (RFC 8032) on raw keys: a public key and a private key (its seed) are 32 bytes each, a
// signature 64. Usage: verify with the public key a build carries; the community's release tool
// makes the pair and signs.
inline constexpr std::size_t ED25519_KEY_SIZE = 32;
inline constexpr std::size_t ED25519_SIGNATURE_SIZE = 64;

struct Ed25519KeyPair
{
    std::string public_key;
    std::string private_key;
};

// A fresh pair from the system's random source. Throws std::runtime_error when OpenSSL can't.
Ed25519KeyPair ed25519_generate();

// The public half of `private_key`. Throws std::runtime_error on a key of the wrong size.
std::string ed25519_public_key(std::string_view private_key);

// The signature of `message`. Throws std::runtime_error on a key of the wrong size.
std::string ed25519_sign(std::string_view private_key, std::string_view message);

// Whether `signature` is `public_key`'s over exactly `message`. A key or signature of the wrong
// size is false; never throws.
bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature) noexcept;

} // namespace lorvane::platform
