#pragma once
// Serves a folder over HTTPS on 127.0.0.1 (an ephemeral port unless one is chosen): GET /<path>
// answers the file at <root>/<path>, 404 for anything else. It can add latency to every answer and
// break chosen files in chosen ways, and it records every path asked for.
//
// Usage: FolderServer s(dir, cert_pem, key_pem, {.latency = 25ms}); s.start(); ... s.origin() ...

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lorvane::mirror
{

struct FolderServerOptions
{
    std::chrono::milliseconds latency{0}; // added before every answer
    int threads = 64;                    // connections served at once
    int port = 0;                        // 0: an ephemeral port
};

enum class Fault
{
    corrupt_once,   // the next answer has one byte changed
    corrupt_always,
    cut_once,       // the next answer stops halfway and the connection is closed
    unavailable_once, // the next answer is 503
    stall_once,     // the next answer sends its headers, then nothing for 3 s, then drops the connection
    missing         // always 404
};

class FolderServer
{
public:
    FolderServer(std::filesystem::path root, const std::string& cert_pem, const std::string& key_pem,
                 FolderServerOptions options = {});
    ~FolderServer();
    FolderServer(const FolderServer&) = delete;
    FolderServer& operator=(const FolderServer&) = delete;

    void start();
    void stop();
    int port() const;
    std::string origin() const; // "https://127.0.0.1:PORT"

    // `path` as requested, e.g. "/libraries/com/example/a.jar".
    void inject(const std::string& path, Fault fault);
    std::vector<std::string> requested_paths() const;
    size_t request_count() const;
    size_t request_count(const std::string& path) const;
    void clear_requests();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace lorvane::mirror
