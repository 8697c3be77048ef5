#pragma once
// The stand-in servers, all HTTPS on 127.0.0.1 with the data folder's certificate: the community
// file server, the community account server (Yggdrasil authenticate) and the upstream hosts
// (Mojang's, reached through URL rewrites).
//
// Usage: Standin s(data_dir, {.files_port = 0, ...}); s.start(); ... s.origins() ...; s.stop();

#include "mirror/folder_server.h"
#include "standin/accounts.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace lorvane::standin
{

struct ServeOptions
{
    // 0 chooses a free port.
    int files_port = 8443;
    int accounts_port = 8444;
    int upstream_port = 8445;
    // Added before every answer of every server.
    std::chrono::milliseconds latency{0};
    // Answers of the file server and the upstream server broken at random: connections reset
    // midway, stalls, 5xx, corrupt or truncated bodies, trickling (mirror::parse_fault_mix). The
    // account server's answers are left whole.
    mirror::FaultMix faults;
};

// "FROM=TO;..." that sends every upstream host to folders of `upstream_origin`.
std::string upstream_rewrites_for(const std::string& upstream_origin);

class Standin
{
public:
    // Reads the data folder (see generate.h); throws when it holds no complete stand-in data.
    Standin(const std::filesystem::path& data_dir, ServeOptions options = {});
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    // Binds all three servers and writes the served mod list for the file server's origin. Throws
    // std::runtime_error naming the port that cannot be bound.
    void start();
    void stop();

    std::string files_origin() const;
    std::string accounts_origin() const;
    std::string upstream_origin() const;
    // The account server's Yggdrasil API root: the accounts origin and "/index.php/api/yggdrasil".
    std::string api_root() const;
    // "FROM=TO;..." sending every upstream host to the upstream server.
    std::string upstream_rewrites() const;
    std::filesystem::path ca_bundle() const;
    std::string agent_sha256() const;

    // {"files", "accounts", "upstream", "api_root", "rewrites", "ca_bundle", "agent_sha256"}
    Json origins() const;

    mirror::FolderServer& file_server();
    mirror::FolderServer& upstream_server();
    AccountService& accounts();
    size_t authenticate_requests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace lorvane::standin
