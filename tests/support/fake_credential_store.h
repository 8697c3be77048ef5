/*
 * Lets a test preset the entry and availability through public members, run code that takes a
 * settings::CredentialStore, and then inspect the entry and call counts.
 */
#pragma once

#include "settings/credential_store.h"

#include <optional>
#include <string>

namespace lorvane::test
{

// An in-memory credential store that counts its calls and can play "unavailable".
class FakeCredentialStore : public settings::CredentialStore
{
public:
    std::optional<std::string> entry;
    bool available = true;
    int reads = 0;
    int writes = 0;
    int removes = 0;

    std::optional<std::string> read() override
    {
        // Counted before check(), so an attempt that throws still shows in the counter; in write
        // and remove the same order leaves entry untouched on failure.
        ++reads;
        check();
        return entry;
    }
    void write(const std::string& secret) override
    {
        ++writes;
        check();
        entry = secret;
    }
    void remove() override
    {
        ++removes;
        check();
        entry.reset();
    }

private:
    void check() const
    {
        if (!available)
            throw settings::CredentialStoreError("The name org.freedesktop.secrets was not provided");
    }
};

} // namespace lorvane::test
