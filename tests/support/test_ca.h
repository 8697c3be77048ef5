#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lorvane::test
{

// A certificate authority made in memory at test time, and server certificates it signs.
// Usage: TestCa ca; auto cert = ca.issue({"localhost"}, {"127.0.0.1"}); ca.write_pem(dir / "ca.pem");
class TestCa
{
public:
    struct Issued
    {
        std::string cert_pem;
        std::string key_pem;
    };

    explicit TestCa(const std::string& common_name = "Lorvane Test CA");
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // A server certificate for these names. valid_days < 0 makes one that expired already.
    Issued issue(const std::vector<std::string>& dns_names, const std::vector<std::string>& ip_addresses,
                 int valid_days = 2) const;
    // The usual one for loopback servers: localhost and 127.0.0.1.
    Issued issue_loopback(int valid_days = 2) const
    {
        return issue({"localhost"}, {"127.0.0.1"}, valid_days);
    }

    std::string ca_pem() const;
    void write_pem(const std::filesystem::path& path) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace lorvane::test
