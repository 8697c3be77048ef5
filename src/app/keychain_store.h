#pragma once

#include "settings/credential_store.h"

#include <qt6keychain/keychain.h>

#include <QPointer>
#include <QString>

#include <optional>
#include <string>

namespace lorvane::app
{

// The launcher's credential store entry through QtKeychain: Secret Service on Linux, Keychain on macOS,
// Credential Manager on Windows. QtKeychain's plain-text fallback stays off, so when no store is
// available every call throws settings::CredentialStoreError instead of keeping the secret in the clear.
// Usage: create once a QCoreApplication exists and make every call from one thread (the window's credential
// worker); each call runs one keychain job in a local event loop and gives up after `timeout_ms`. A job
// given up on keeps the next call waiting (within its own limit) until it has ended, so calls never overtake.
class KeychainStore : public settings::CredentialStore
{
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 10000;

    explicit KeychainStore(QString service = QString::fromUtf8(settings::CREDENTIAL_SERVICE),
                           QString key = QString::fromUtf8(settings::CREDENTIAL_KEY),
                           int timeout_ms = DEFAULT_TIMEOUT_MS);

    std::optional<std::string> read() override;
    void write(const std::string& secret) override;
    void remove() override;

private:
    QString service_;
    QString key_;
    int timeout_ms_;
    QPointer<QKeychain::Job> unfinished_; // a job given up on that has not ended yet
};

} // namespace lorvane::app
