/*
 * Stores accounts with salted PBKDF2 password hashes, converts them to and from JSON, and answers
 * login requests against them. Accounts read from JSON are checked in full on loading, so a
 * malformed salt, hash or iteration count stops the load instead of surfacing at a login. A login
 * looks up the account, derives a hash from the given password with the stored salt and count, and
 * on a match issues a random token. The service remembers just the digests of issued tokens, in a
 * list guarded by a mutex.
 */
#include "standin/accounts.h"

#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/percent_encoding.h"
#include "platform/text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <stdexcept>

namespace lorvane::standin
{
namespace
{

// Written with every account and required on loading. It names what derive computes, so the two
// have to change together.
const char* const ALGORITHM = "pbkdf2-sha256";
constexpr size_t SALT_BYTES = 16;
// Loading refuses a hash of any other length, so changing this shuts out accounts already stored.
constexpr size_t HASH_BYTES = 32;

// Writes the high half of each byte first, so 0xAF becomes af; from_hex relies on that order.
std::string to_hex(const unsigned char* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0xF]);
    }
    return out;
}

std::string from_hex(const std::string& hex)
{
    if (hex.size() % 2 != 0)
        throw std::runtime_error("odd-length hex text");
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        // A negative value marks a character that is no hex digit.
        const int hi = platform::hex_digit_value(hex[i]);
        const int lo = platform::hex_digit_value(hex[i + 1]);
        if (hi < 0 || lo < 0)
            throw std::runtime_error("not a hex text");
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// Takes the salt as raw bytes and returns raw bytes, so callers convert from and to hex around it.
std::string derive(std::string_view password, const std::string& salt, int iterations)
{
    unsigned char out[HASH_BYTES];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), sizeof out, out) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

// Changes ASCII letters alone, independent of the locale; the bytes of other UTF-8 characters pass
// through.
std::string lower_ascii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

Answer error_answer(int status, const char* error, const char* message)
{
    return {status, Json{{"error", error}, {"errorMessage", message}}};
}

Json profile_json(const Profile& p)
{
    return {{"id", p.id}, {"name", p.name}};
}

// The type is checked before reading, so a bad document gives an error naming the account and
// member.
std::string text_member(const Json& object, const char* name, const std::string& where)
{
    if (!object.contains(name) || !object[name].is_string())
        throw std::runtime_error(where + ": \"" + name + "\" is missing or not a text");
    return object[name].get<std::string>();
}

} // namespace

// The text is twice as long as the byte count: 16 bytes give 32 digits. A failed draw has to
// throw, or the zero-filled buffer could go out as a token.
std::string random_hex(size_t bytes)
{
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("no random bytes available");
    return to_hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

// Each call draws a new salt, so hashing one password twice gives two different records. The salt
// is decoded back from its hex form, the same way password_matches reads it.
PasswordHash hash_password(std::string_view password, int iterations)
{
    if (iterations < 1)
        throw std::invalid_argument("PBKDF2 needs at least one iteration");
    PasswordHash out;
    out.iterations = iterations;
    out.salt_hex = random_hex(SALT_BYTES);
    const std::string hash = derive(password, from_hex(out.salt_hex), iterations);
    out.hash_hex = to_hex(reinterpret_cast<const unsigned char*>(hash.data()), hash.size());
    return out;
}

// The stored iteration count is used, so accounts made with different counts work side by side.
// CRYPTO_memcmp takes the same time wherever the bytes differ, but needs equal lengths, hence the
// size test first.
bool password_matches(const PasswordHash& stored, std::string_view password)
{
    const std::string expected = from_hex(stored.hash_hex);
    const std::string actual = derive(password, from_hex(stored.salt_hex), stored.iterations);
    return expected.size() == actual.size() &&
           CRYPTO_memcmp(expected.data(), actual.data(), actual.size()) == 0;
}

Json accounts_to_json(const std::vector<Account>& accounts)
{
    Json list = Json::array();
    for (const auto& a : accounts) {
        Json profiles = Json::array();
        for (const auto& p : a.profiles)
            profiles.push_back(profile_json(p));
        list.push_back({{"email", a.email},
                        {"password",
                         {{"algorithm", ALGORITHM},
                          {"iterations", a.password.iterations},
                          {"salt", a.password.salt_hex},
                          {"hash", a.password.hash_hex}}},
                        {"user_id", a.user_id},
                        {"profiles", profiles}});
    }
    return {{"accounts", list}};
}

// Throws at the first bad entry, so the caller gets the complete list or none. The member names
// have to match those accounts_to_json writes.
std::vector<Account> accounts_from_json(const Json& document)
{
    if (!document.is_object() || !document.contains("accounts") || !document["accounts"].is_array())
        throw std::runtime_error("accounts: no \"accounts\" list");
    std::vector<Account> out;
    for (const auto& entry : document["accounts"]) {
        if (!entry.is_object())
            throw std::runtime_error("accounts: an entry is not an object");
        Account a;
        a.email = text_member(entry, "email", "account");
        const std::string where = "account " + a.email;
        // A missing password becomes null and fails the object test below.
        const Json password = entry.value("password", Json());
        if (!password.is_object() || password.value("algorithm", "") != ALGORITHM)
            throw std::runtime_error(where + ": the password is not stored as " + ALGORITHM);
        // The range is tested as long long because a larger number would not survive the
        // conversion to int. The upper limit also bounds the work one login can cost.
        if (!password.contains("iterations") || !password["iterations"].is_number_integer() ||
            password["iterations"].get<long long>() < 1 ||
            password["iterations"].get<long long>() > 100000000)
            throw std::runtime_error(where + ": bad iteration count");
        a.password.iterations = password["iterations"].get<int>();
        a.password.salt_hex = text_member(password, "salt", where);
        a.password.hash_hex = text_member(password, "hash", where);
        // Decoded here just as a check; the account keeps the hex text.
        if (from_hex(a.password.hash_hex).size() != HASH_BYTES || from_hex(a.password.salt_hex).empty())
            throw std::runtime_error(where + ": bad salt or hash");
        a.user_id = text_member(entry, "user_id", where);
        // An account without profiles is valid, and its logins then carry no selectedProfile.
        for (const auto& p : entry.value("profiles", Json::array())) {
            if (!p.is_object())
                throw std::runtime_error(where + ": a profile is not an object");
            a.profiles.push_back({text_member(p, "id", where), text_member(p, "name", where)});
        }
        out.push_back(std::move(a));
    }
    return out;
}

std::vector<Account> load_accounts(const std::filesystem::path& file)
{
    Json document;
    try {
        document = Json::parse(platform::read_file(file));
    } catch (const Json::exception& e) {
        throw std::runtime_error(platform::path_utf8(file) + ": " + e.what());
    }
    // Outside the try block, so errors from here name the account and not the file.
    return accounts_from_json(document);
}

AccountService::AccountService(std::vector<Account> accounts) : accounts_(std::move(accounts))
{}

// Ignores ASCII case and returns the first match if two accounts share an email. The pointer leads
// into accounts_ and lasts as long as that list is unchanged.
const Account* AccountService::find(const std::string& email) const
{
    const std::string wanted = lower_ascii(email);
    for (const auto& a : accounts_)
        if (lower_ascii(a.email) == wanted)
            return &a;
    return nullptr;
}

Answer AccountService::authenticate(const std::string& request_body)
{
    // With exceptions turned off, unparsable text comes back as a discarded value and gets the 400
    // answer.
    const Json request = Json::parse(request_body, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("username") ||
        !request["username"].is_string() || !request.contains("password") || !request["password"].is_string())
        return error_answer(400, BAD_REQUEST_ERROR, BAD_REQUEST_MESSAGE);
    const Account* account = find(request["username"].get<std::string>());
    // An unknown email and a wrong password get the same status and message.
    if (!account || !password_matches(account->password, request["password"].get<std::string>()))
        return error_answer(403, WRONG_LOGIN_ERROR, WRONG_LOGIN_MESSAGE);

    const std::string token = random_hex(16);
    // Replaced by the client's own token when it sent one as text.
    std::string client_token = random_hex(16);
    if (request.contains("clientToken") && request["clientToken"].is_string())
        client_token = request["clientToken"].get<std::string>();
    Json available = Json::array();
    for (const auto& p : account->profiles)
        available.push_back(profile_json(p));
    Json body = {{"accessToken", token}, {"clientToken", client_token}, {"availableProfiles", available}};
    if (!account->profiles.empty())
        body["selectedProfile"] = profile_json(account->profiles.front());
    // Only the JSON value true counts, not 1 or a text.
    if (request.contains("requestUser") && request["requestUser"] == true)
        body["user"] = {{"id", account->user_id},
                        {"properties", Json::array({{{"name", "preferredLanguage"}, {"value", "ko"}}})}};
    {
        // The lock covers only the shared list; the slow hashing is done before it, so logins do
        // not hold each other up.
        std::lock_guard lock(mutex_);
        issued_.push_back(platform::sha256_hex(token));
    }
    return {200, body};
}

Answer AccountService::metadata() const
{
    return {200,
            {{"meta",
              {{"serverName", "Lorvane stand-in"},
               {"implementationName", "lorvane-standin"},
               {"implementationVersion", "1"},
               {"feature.non_email_login", false}}},
             {"skinDomains", Json::array({"localhost", "127.0.0.1"})}}};
}

std::vector<std::string> AccountService::issued_token_digests() const
{
    // The copy is made under the lock, so the caller can read it while new logins add digests.
    std::lock_guard lock(mutex_);
    return issued_;
}

} // namespace lorvane::standin
