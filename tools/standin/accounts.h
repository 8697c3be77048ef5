#pragma once
// The stand-in account server's accounts and its Yggdrasil authenticate operation, without any
// HTTP: the server hands each request body in and sends the answer out.
//
// Usage:
//   AccountService service(load_accounts(data.accounts_file()));
//   Answer a = service.authenticate(request_body); // a.status, a.body

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::standin
{

using Json = nlohmann::json;

// The Yggdrasil API root on the account server, and the one operation the launcher calls.
inline constexpr const char* API_ROOT_PATH = "/index.php/api/yggdrasil";
inline constexpr const char* AUTHENTICATE_PATH = "/index.php/api/yggdrasil/authserver/authenticate";

inline constexpr const char* WRONG_LOGIN_ERROR = "ForbiddenOperationException";
inline constexpr const char* WRONG_LOGIN_MESSAGE = "잘못된 이메일 또는 비밀번호입니다.";
inline constexpr const char* BAD_REQUEST_ERROR = "IllegalArgumentException";
inline constexpr const char* BAD_REQUEST_MESSAGE = "요청 형식이 올바르지 않습니다.";

// A password as stored: PBKDF2-HMAC-SHA256 with a salt of its own. The password itself is never kept.
struct PasswordHash
{
    int iterations = 0;
    std::string salt_hex;
    std::string hash_hex;
};

inline constexpr int PASSWORD_ITERATIONS = 210000;

PasswordHash hash_password(std::string_view password, int iterations = PASSWORD_ITERATIONS);
// Compares in constant time.
bool password_matches(const PasswordHash& stored, std::string_view password);

struct Profile
{
    std::string id;   // unhyphenated UUID
    std::string name; // player name
};

struct Account
{
    std::string email;
    PasswordHash password;
    std::string user_id;
    std::vector<Profile> profiles; // the first one is the selected profile; none: no profile bound
};

// accounts.json: {"accounts": [{"email", "password": {"algorithm": "pbkdf2-sha256", "iterations",
// "salt", "hash"}, "user_id", "profiles": [{"id", "name"}]}]}
Json accounts_to_json(const std::vector<Account>& accounts);
// Throws std::runtime_error naming what is wrong with the document.
std::vector<Account> accounts_from_json(const Json& document);
std::vector<Account> load_accounts(const std::filesystem::path& file);

struct Answer
{
    int status = 200;
    Json body;
};

class AccountService
{
public:
    explicit AccountService(std::vector<Account> accounts);

    // POST {root}/authserver/authenticate. 200 with a fresh access token and the account's profiles;
    // 403 ForbiddenOperationException for an unknown e-mail address or a wrong password; 400
    // IllegalArgumentException for a body that is not a JSON object with a string username and password.
    Answer authenticate(const std::string& request_body);
    // GET {root}: the server's metadata.
    Answer metadata() const;

    // SHA-256 (hex) of every access token handed out, oldest first. Tokens themselves are not kept.
    std::vector<std::string> issued_token_digests() const;

private:
    const Account* find(const std::string& email) const;

    std::vector<Account> accounts_;
    mutable std::mutex mutex_;
    std::vector<std::string> issued_;
};

// A random lower-case hex text of `bytes` random bytes.
std::string random_hex(size_t bytes);

} // namespace lorvane::standin
