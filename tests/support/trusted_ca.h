#pragma once

#include "platform/http.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <string>

namespace lorvane::test
{

// A test whose HTTPS client trusts a CA of the test's own: SetUp writes `ca`'s certificate to
// `dir`/ca.pem and hands it to the launcher's HTTPS client as the extra CA bundle; TearDown takes
// it back. Fixtures that override either call this one's first (SetUp) or last (TearDown).
class TrustedCaTest : public ::testing::Test
{
protected:
    explicit TrustedCaTest(const std::string& dir_prefix = "lorvane-test") : dir(dir_prefix) {}

    void SetUp() override
    {
        ca.write_pem(dir / "ca.pem");
        platform::set_extra_ca_bundle((dir / "ca.pem").string());
    }
    void TearDown() override { platform::set_extra_ca_bundle(""); }

    TempDir dir;
    TestCa ca;
};

} // namespace lorvane::test
