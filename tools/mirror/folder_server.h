#pragma once
// Serves a folder over HTTPS on 127.0.0.1 (an ephemeral port unless one is chosen): GET /<path>
// answers the file at <root>/<path>, 404 for anything else. It can add latency to every answer,
// break chosen files in chosen ways or a random share of all answers (FaultMix), and it records
// every path asked for.
//
// Usage: FolderServer s(dir, cert_pem, key_pem, {.latency = 25ms}); s.start(); ... s.origin() ...
//        FolderServer s(dir, cert, key, {.faults = parse_fault_mix("reset=0.1,5xx=0.1,seed=7")});

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::mirror
{

// Answers broken at random. Each kind takes its share of the answers (0 to 1, together at most 1);
// the draws come from a generator seeded with `seed`, one draw per request in arrival order.
struct FaultMix
{
    double reset = 0;        // the body stops partway (length promised) and the connection is dropped
    double stall = 0;        // the headers, then silence for `stall_time`, then the connection is dropped
    double server_error = 0; // 500, 502 or 503
    double corrupt = 0;      // one byte of the body changed
    double truncate = 0;     // the body ends early but cleanly (chunked): only a size or digest shows it
    double trickle = 0;      // the whole body, in small pieces with pauses: slow but always moving
    std::uint64_t seed = 1;
    std::chrono::milliseconds stall_time{60000};
    size_t trickle_piece = 512;
    std::chrono::milliseconds trickle_pause{20};
    // Paths (as requested) never corrupted: documents that nobody publishes a digest for, where a
    // changed byte can still read as a valid document that no client could tell from the real one.
    std::vector<std::string> never_corrupt;

    bool any() const { return reset + stall + server_error + corrupt + truncate + trickle > 0; }
};

// "reset=0.1,stall=0.05,5xx=0.1,corrupt=0.05,truncate=0.05,trickle=0.2,seed=7" (any subset, any
// order; also stall-ms, trickle-bytes and trickle-ms). Throws std::invalid_argument naming the piece
// that is wrong, or when the shares add up to more than 1.
FaultMix parse_fault_mix(std::string_view spec);

// How many answers were broken, by kind (random and injected faults alike).
struct FaultCounts
{
    size_t reset = 0;
    size_t stall = 0;
    size_t server_error = 0;
    size_t corrupt = 0;
    size_t truncate = 0;
    size_t trickle = 0;

    size_t broken() const { return reset + stall + server_error + corrupt + truncate; }
};

struct FolderServerOptions
{
    std::chrono::milliseconds latency{0}; // added before every answer
    int threads = 96;                     // connections served at once (a client opens up to 64)
    int port = 0;                         // 0: an ephemeral port
    FaultMix faults;                      // none by default
    int keep_alive_seconds = 5;           // an idle connection is closed after this long
};

enum class Fault
{
    corrupt_once, // the next answer has one byte changed
    corrupt_always,
    cut_once,         // the next answer stops halfway and the connection is closed
    unavailable_once, // the next answer is 503
    stall_once,       // the next answer sends its headers, then nothing for 3 s, then drops the connection
    missing,          // always 404
    // The same faults on every answer, for failures that no retry gets past. A stall lasts the fault
    // mix's stall_time.
    cut_always,
    unavailable_always,
    stall_always,
    truncate_always, // the first half of the body, ended cleanly
    trickle_always   // the whole body, slowly (the fault mix's trickle piece and pause)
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
    // Drops every injected fault (the random ones stay).
    void clear_injected();
    std::vector<std::string> requested_paths() const;
    size_t request_count() const;
    size_t request_count(const std::string& path) const;
    void clear_requests();
    // Connections that requests came over (told apart by the client's address and port), since
    // the start or the last clear_requests().
    size_t connection_count() const;

    // Replaces the random faults (and restarts their generator) for the requests from now on.
    void set_faults(const FaultMix& faults);
    FaultCounts fault_counts() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace lorvane::mirror
