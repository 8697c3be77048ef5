#pragma once

// Fixtures for the tests run through scripts/with-keyring, which gives the process a private session
// bus and a throwaway HOME, and tells in LORVANE_TEST_KEYRING which world it made there: "unlocked"
// (an unlocked gnome-keyring), "none" (a bus with no Secret Service at all) or "unresponsive" (a
// Secret Service that never answers). Run by hand without it, the tests skip rather than touch the
// user's own keyring.

#include "support/console_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lorvane::test
{

// The world scripts/with-keyring made around this process; empty when it did not.
inline std::string keyring_mode()
{
    const char* mode = std::getenv("LORVANE_TEST_KEYRING");
    return mode ? mode : "";
}

// A test that needs one of scripts/with-keyring's worlds, and keeps the launcher's console lines.
class KeyringFixture : public ConsoleLinesTest
{
protected:
    // Skips the test unless it runs in `mode`; fails it outside the throwaway HOME.
    void require_mode(const std::string& mode)
    {
        if (keyring_mode() != mode)
            GTEST_SKIP() << "needs scripts/with-keyring in mode " << mode;
        const char* home = std::getenv("HOME");
        ASSERT_TRUE(
            home && std::filesystem::path(home).filename() == "home" &&
            std::filesystem::path(home).parent_path().filename().string().starts_with("lorvane-keyring"))
            << "refusing to run outside the throwaway HOME of scripts/with-keyring";
    }
};

// The three worlds, for InKeyringWorld.
enum class KeyringWorld
{
    unlocked,
    none,
    unresponsive
};

// `Fixture` (a KeyringFixture) run only in `world`: name it with `using`, e.g.
// `using SecretService = InKeyringWorld<KeyringTest, KeyringWorld::unlocked>;`.
template <class Fixture, KeyringWorld world> class InKeyringWorld : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        this->require_mode(world == KeyringWorld::unlocked ? "unlocked"
                           : world == KeyringWorld::none   ? "none"
                                                           : "unresponsive");
    }
};

} // namespace lorvane::test
