/*
 * Checks base64 and Ed25519 signing against published vectors, then checks that altered input is
 * rejected. The vectors are kept as hex and turned into raw bytes by from_hex, since the platform
 * functions take and return keys, messages and signatures as byte strings. Fresh key pairs serve
 * the tampering test, where a valid signature is first shown to verify and then one input is
 * changed per row. Verification answers false to bad input, while signing and deriving a public
 * key throw on a key of the wrong size.
 */
#include "platform/base64.h"
#include "platform/signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lorvane;

namespace
{

// Reads two digits at a time, so "72" gives the single byte 0x72 and an empty text gives an empty
// string. An odd last digit would be dropped without notice.
std::string from_hex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(Base64EncodeTest, EncodesTheVectorsOfRfc4648AndDecodesBack)
{
    // The rows cover the three endings: two padding signs, one and none. The last row passes its
    // length of 3 because the text would otherwise stop at the zero byte; its result also needs
    // the '/' of the standard alphabet.
    const std::vector<std::pair<std::string, std::string>> cases = {{"", ""},
                                                                    {"f", "Zg=="},
                                                                    {"fo", "Zm8="},
                                                                    {"foo", "Zm9v"},
                                                                    {"foob", "Zm9vYg=="},
                                                                    {"fooba", "Zm9vYmE="},
                                                                    {"foobar", "Zm9vYmFy"},
                                                                    {std::string("\xff\xfe\0", 3), "//4A"}};
    for (const auto& [data, text] : cases) {
        EXPECT_EQ(platform::base64_encode(data), text) << text;
        EXPECT_EQ(platform::base64_decode(text), data) << text;
    }
}

// RFC 8032, section 7.1, test 1 (the empty message) and test 2 (one byte).
TEST(Ed25519Test, MatchesTheVectorsOfRfc8032)
{
    struct Vector
    {
        std::string secret, public_key, message, signature;
    };
    const std::vector<Vector> vectors = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25"
         "bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387"
         "b2eaeb4302aeeb00d291612bb0c00"},
    };
    for (const Vector& v : vectors) {
        const std::string secret = from_hex(v.secret);
        const std::string message = from_hex(v.message);
        EXPECT_EQ(platform::ed25519_public_key(secret), from_hex(v.public_key));
        // Ed25519 signatures are deterministic: the same key and message give the same 64 bytes,
        // so the result can be compared whole.
        EXPECT_EQ(platform::ed25519_sign(secret, message), from_hex(v.signature));
        EXPECT_TRUE(platform::ed25519_verify(from_hex(v.public_key), message, from_hex(v.signature)));
    }
}

TEST(Ed25519Test, AChangeToMessageSignatureOrKeyFailsVerification)
{
    const platform::Ed25519KeyPair pair = platform::ed25519_generate();
    const platform::Ed25519KeyPair other = platform::ed25519_generate();
    ASSERT_EQ(pair.public_key.size(), platform::ED25519_KEY_SIZE);
    EXPECT_EQ(platform::ed25519_public_key(pair.private_key), pair.public_key);
    const std::string message = R"({"version": "0.2.0"})";
    const std::string signature = platform::ed25519_sign(pair.private_key, message);
    // Without a signature known to verify, the rejections below would prove nothing.
    ASSERT_TRUE(platform::ed25519_verify(pair.public_key, message, signature));

    // Takes the text by value, so the original stays intact for the other rows. Position 14 of the
    // message is the first dot of the version, which turns "0.2.0" into "0/2.0".
    auto flipped = [](std::string text, size_t at) {
        text[at] = static_cast<char>(text[at] ^ 0x01);
        return text;
    };
    struct Case
    {
        const char* what;
        std::string key, message, signature;
    };
    // A signature has 64 bytes, so 63 is its last position, and the short and long rows have 63
    // and 65. Wrong lengths must give false as well, since an exception would end the test.
    const std::vector<Case> cases = {
        {"a bit of the message", pair.public_key, flipped(message, 14), signature},
        {"a byte more of message", pair.public_key, message + " ", signature},
        {"the first byte of the signature", pair.public_key, message, flipped(signature, 0)},
        {"the last byte of the signature", pair.public_key, message, flipped(signature, 63)},
        {"another key", other.public_key, message, signature},
        {"a short signature", pair.public_key, message, signature.substr(0, 63)},
        {"a long signature", pair.public_key, message, signature + '\0'},
        {"no signature", pair.public_key, message, ""},
        {"no key", "", message, signature},
        {"the private key as the public one", pair.private_key, message, signature},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(platform::ed25519_verify(c.key, c.message, c.signature)) << c.what;
}

// One byte less and one byte more than the 32 a key has.
TEST(Ed25519Test, RefusesToSignWithAKeyOfTheWrongSize)
{
    EXPECT_THROW(platform::ed25519_sign(std::string(31, 'k'), "m"), std::runtime_error);
    EXPECT_THROW(platform::ed25519_public_key(std::string(33, 'k')), std::runtime_error);
}

} // namespace
