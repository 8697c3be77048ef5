#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace lorvane::settings
{

// The one entry the launcher keeps in the operating system's credential store: the remembered
// password, filed under a fixed name (never under the e-mail address).
inline constexpr const char* CREDENTIAL_SERVICE = "Lorvane Minecraft Launcher";
inline constexpr const char* CREDENTIAL_KEY = "remembered-password";

// The store could not be reached or refused the request. what() describes why and never holds the
// secret itself.
class CredentialStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Access to the launcher's entry in the credential store.
// Usage: read() at start-up when the login is remembered; write() or remove() on every save. All
// three throw CredentialStoreError when the store is unavailable; implementations never fall back to
// keeping the secret anywhere in the clear.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // The stored password, or nullopt when there is no entry.
    virtual std::optional<std::string> read() = 0;
    // Stores `secret`, replacing any earlier entry.
    virtual void write(const std::string& secret) = 0;
    // Removes the entry; an entry that does not exist is no error.
    virtual void remove() = 0;
};

} // namespace lorvane::settings
