#pragma once
// The parallel download engine: many files at once over reused connections (HTTP/2 multiplexing
// where the server offers it), each verified while it streams and moved under its real name only
// once its size and SHA-1 are right.

#include "platform/http.h"
#include "platform/transfer_limits.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lorvane::platform
{

struct DownloadItem
{
    std::string url;              // https only
    std::filesystem::path target; // where the verified file ends up
    std::string sha1;             // lower-case hex; empty when not published
    long long size = -1;          // bytes; -1 when not published
    bool executable = false;      // set the execute bits before the file gets its real name
    // Without a published size: the most bytes taken, when the kind of file has a cap below the
    // settings' (DownloadSettings::unpublished_max_size); -1: the settings' own.
    long long max_size = -1;
};

struct DownloadProgress
{
    size_t files_done = 0;
    size_t files_total = 0;
    long long bytes_done = 0;  // bytes in place: checked, skipped or received
    long long bytes_total = 0; // sum of the published sizes
    bool checking = false;     // still checking the files already present; nothing is fetched yet
};

// Transfers in flight, chosen by timing a whole 1.20.1-shaped install (4,021 files) against a local
// server that adds 25 ms to every answer and serves 96 connections at once
// (bench/install_bench.cpp, 2 cores): 32 took 3.7 s, 48 2.6 s, 64 2.1 s, 80 1.8 s. Small
// files make the waiting, not the bandwidth or the cores, set the pace. On a link with a real round
// trip (bench/, figure 6: 150 ms, 20 Mbit/s) the same holds for the small files: 64 streams over
// HTTP/2 took 25.5 s, 128 took 21.8 s, against 18.2 s that the bytes and the unavoidable round trips
// take. 128 is the streams nginx allows on one HTTP/2 connection by default, so one connection
// carries them all; over HTTP/1.1 a host gets at most DEFAULT_HOST_CONNECTIONS of them at once.
inline constexpr int DEFAULT_DOWNLOAD_CONCURRENCY = 128;
// Connections one host gets at most: over HTTP/1.1 each transfer in flight needs one, and 64 stays
// within what one client may fairly ask of a server; over HTTP/2 the transfers are streams on one
// connection, and a second is opened only when the server allows fewer streams than are in flight.
inline constexpr int DEFAULT_HOST_CONNECTIONS = 64;

struct DownloadSettings
{
    int concurrency = DEFAULT_DOWNLOAD_CONCURRENCY;
    int host_connections = DEFAULT_HOST_CONNECTIONS;
    int stall_seconds = 20;                // no byte moving for this long counts as a failed attempt
    RateFloor floor = DOWNLOAD_RATE_FLOOR; // too few bytes over a window also counts as one
    long long unpublished_max_size = UNPUBLISHED_FILE_MAX_BYTES; // the cap of a file without a published size
    int attempts = 4;                                            // per file, counting the first
    std::chrono::milliseconds first_backoff{250};                // doubled after each failed attempt
};

// A file that could not be fetched; the text names the file, its URL and the last reason.
class DownloadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using DownloadProgressHandler = std::function<void(const DownloadProgress&)>;

// One set of connections for a whole install: the downloads of every step and the documents
// fetched between them go through one transfer group, so a connection (and its TLS handshake)
// made in one step serves the next ones, and a connection that has to be made again resumes its
// TLS session. HTTP/2 is asked for and its streams share a connection where the server offers it.
// Used by one thread at a time (calls from others wait); the object must outlive its uses.
class ConnectionPool
{
public:
    ConnectionPool();
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // A document into memory, as http_get fetches it (within `limits`), over the pool's connections.
    HttpResponse get(const std::string& url, int stall_seconds, const HttpLimits& limits = {});

    // The new connections made so far (each one TLS handshake), by "host:port".
    std::map<std::string, long> connections_by_host() const;
    long connections() const;

    struct State;

private:
    std::unique_ptr<State> state_;
    friend class PoolUse;
};

// Makes every item's target hold the published file. Items whose target already has the published
// size and SHA-1 are not fetched again (items without a SHA-1 always are). A body longer than the
// published size, or without one longer than its cap, is cut off as it streams. Transient failures
// (connection trouble, a 5xx or 429 answer, a stall or a rate under the floor, a wrong size or
// digest) are retried with backoff; the first item that still fails (a file over its cap at once)
// ends the whole call with DownloadError after the transfers in flight are cancelled and their
// temporary files removed. Nothing unverified ever
// stands under a target's name. Progress is reported on the calling thread (and, while present
// files are checked, on one helper thread), serialised.
// With a pool, the transfers use its connections; without one, connections of their own that end
// with the call.
void download_all(const std::vector<DownloadItem>& items, const DownloadSettings& settings,
                  const DownloadProgressHandler& on_progress = {}, ConnectionPool* pool = nullptr);

// True when `path` is a regular file of `size` bytes (size < 0: any) whose SHA-1 is `sha1`.
bool file_matches(const std::filesystem::path& path, long long size, const std::string& sha1);

} // namespace lorvane::platform
