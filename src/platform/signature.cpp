/*
 * Makes Ed25519 key pairs, derives public keys, signs and verifies through OpenSSL's EVP
 * interface, with keys and signatures passed as raw byte strings. Each call builds its own key and
 * context objects from those bytes and releases them on return, so calls share no state.
 * Generating, deriving and signing throw on failure, while verifying turns failures into false.
 */
#include "platform/signature.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace lorvane::platform
{
namespace
{

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The pointer borrows from `text`, which must outlive its use; no terminating NUL is needed, since
// callers pass the size separately.
const unsigned char* bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

Pkey private_key_of(std::string_view private_key)
{
    if (private_key.size() != ED25519_KEY_SIZE)
        throw std::runtime_error("Ed25519 개인 키는 32바이트여야 합니다.");
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(private_key), private_key.size()));
    if (!key)
        throw std::runtime_error("Ed25519 개인 키를 읽지 못했습니다.");
    return key;
}

// The raw 32 bytes `get` (EVP_PKEY_get_raw_public_key or _private_key) gives of `key`.
std::string raw_key(EVP_PKEY* key, int (*get)(const EVP_PKEY*, unsigned char*, size_t*), const char* failure)
{
    std::string out(ED25519_KEY_SIZE, '\0');
    // In and out: the room in `out` on entry, the bytes written on return, which is why it is
    // checked again after the call.
    size_t length = out.size();
    if (get(key, reinterpret_cast<unsigned char*>(out.data()), &length) != 1 || length != ED25519_KEY_SIZE)
        throw std::runtime_error(failure);
    return out;
}

std::string raw_public_key(EVP_PKEY* key)
{
    return raw_key(key, EVP_PKEY_get_raw_public_key, "Ed25519 공개 키를 꺼내지 못했습니다.");
}

} // namespace

Ed25519KeyPair ed25519_generate()
{
    // Must start as null, so that EVP_PKEY_keygen allocates the key itself.
    EVP_PKEY* made = nullptr;
    const PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &made) != 1)
        throw std::runtime_error("Ed25519 키 쌍을 만들지 못했습니다.");
    // Owned before the raw_key calls, which can throw.
    const Pkey key(made);
    Ed25519KeyPair pair;
    pair.private_key =
        raw_key(key.get(), EVP_PKEY_get_raw_private_key, "Ed25519 개인 키를 꺼내지 못했습니다.");
    pair.public_key = raw_public_key(key.get());
    return pair;
}

std::string ed25519_public_key(std::string_view private_key)
{
    // The temporary key lives to the end of this full expression, so the borrowed pointer stays
    // valid throughout raw_public_key.
    return raw_public_key(private_key_of(private_key).get());
}

std::string ed25519_sign(std::string_view private_key, std::string_view message)
{
    const Pkey key = private_key_of(private_key);
    const MdCtx ctx(EVP_MD_CTX_new());
    std::string signature(ED25519_SIGNATURE_SIZE, '\0');
    size_t length = signature.size();
    // The digest argument is null because Ed25519 does its own hashing; for the same reason the
    // message goes through the one-shot call, not in pieces.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes(message),
                       message.size()) != 1 ||
        length != ED25519_SIGNATURE_SIZE)
        throw std::runtime_error("Ed25519 서명을 만들지 못했습니다.");
    return signature;
}

bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature) noexcept
{
    if (public_key.size() != ED25519_KEY_SIZE || signature.size() != ED25519_SIGNATURE_SIZE)
        return false;
    const Pkey key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(public_key), public_key.size()));
    const MdCtx ctx(EVP_MD_CTX_new());
    // The order matters: a null key or context stops the chain before OpenSSL is given it. The
    // result is compared with 1 because EVP_DigestVerify can also return a negative value on
    // errors, which would count as true in a plain boolean test.
    return key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(message), message.size()) ==
               1;
}

} // namespace lorvane::platform
