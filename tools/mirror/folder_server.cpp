/*
 * Serves the files below one folder over HTTPS on the loopback address and breaks some answers on
 * purpose, for paths named beforehand or by seeded chance. A request that reaches serve() is
 * recorded, given its fate by decide(), and answered with a status, altered bytes or a content
 * provider that misbehaves. The worker threads and the public methods share the request log, the
 * faults, the random engine and the counts under one mutex. Call start() before using the port or
 * origin; stop() wakes paused answers, ends the server and joins its thread.
 */
#include "mirror/folder_server.h"
#include "mirror/loopback_server.h"

#include "platform/files.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace lorvane::mirror
{
namespace fs = std::filesystem;

namespace
{

// What one answer does, whether a fault was injected for its path or drawn at random.
enum class Breakage
{
    none,
    missing,
    server_error,
    corrupt,
    reset,
    // Lasts as long as the mix's stall_time says.
    stall,
    short_stall, // stall_once: 3 s
    truncate,
    trickle
};

// The once and always forms of a fault break an answer in the same way; how long the fault stays
// is decided by is_one_shot().
Breakage breakage_of(Fault fault)
{
    switch (fault) {
    case Fault::corrupt_once:
    case Fault::corrupt_always:
        return Breakage::corrupt;
    case Fault::cut_once:
    case Fault::cut_always:
        return Breakage::reset;
    case Fault::unavailable_once:
    case Fault::unavailable_always:
        return Breakage::server_error;
    case Fault::stall_once:
        return Breakage::short_stall;
    case Fault::stall_always:
        return Breakage::stall;
    case Fault::missing:
        return Breakage::missing;
    case Fault::truncate_always:
        return Breakage::truncate;
    case Fault::trickle_always:
        return Breakage::trickle;
    }
    return Breakage::none;
}

// decide() drops these after one use. A new one-shot kind must be listed here, or it will strike
// on every request for its path.
bool is_one_shot(Fault fault)
{
    return fault == Fault::corrupt_once || fault == Fault::cut_once || fault == Fault::unavailable_once ||
           fault == Fault::stall_once;
}

// The whole text must be used up: "0.5x" fails because stod stops after 3 of 4 characters. When
// stod throws, share stays -1, so even an empty value, where used equals the size, fails the range
// test. The negated comparison also turns away NaN.
double share_value(const std::string& piece, const std::string& value)
{
    size_t used = 0;
    double share = -1;
    try {
        share = std::stod(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != value.size() || !(share >= 0.0 && share <= 1.0))
        throw std::invalid_argument("fault share \"" + piece + "\" is not a number from 0 to 1");
    return share;
}

// Digits only, since stoull would accept "-1" and wrap it round. At most 18 digits always fit, so
// the conversion cannot overflow.
unsigned long long count_value(const std::string& piece, const std::string& value)
{
    if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("fault setting \"" + piece + "\" is not a whole number");
    return std::stoull(value);
}

} // namespace

// Reads a list such as "reset=0.1,seed=7". Empty pieces are skipped, so an empty text gives the
// default mix, and a name given twice keeps its last value.
FaultMix parse_fault_mix(std::string_view spec)
{
    FaultMix mix;
    size_t start = 0;
    while (start <= spec.size()) {
        size_t end = spec.find(',', start);
        if (end == std::string_view::npos)
            end = spec.size();
        const std::string piece(spec.substr(start, end - start));
        // Steps past the comma. After the last piece this is size + 1, which ends the loop:
        // "seed=7" has 6 characters, so start becomes 7.
        start = end + 1;
        if (piece.empty())
            continue;
        const size_t equals = piece.find('=');
        if (equals == std::string::npos)
            throw std::invalid_argument("fault setting \"" + piece + "\" is not of the form NAME=VALUE");
        const std::string name = piece.substr(0, equals);
        const std::string value = piece.substr(equals + 1);
        if (name == "reset")
            mix.reset = share_value(piece, value);
        else if (name == "stall")
            mix.stall = share_value(piece, value);
        else if (name == "5xx")
            mix.server_error = share_value(piece, value);
        else if (name == "corrupt")
            mix.corrupt = share_value(piece, value);
        else if (name == "truncate")
            mix.truncate = share_value(piece, value);
        else if (name == "trickle")
            mix.trickle = share_value(piece, value);
        else if (name == "seed")
            mix.seed = count_value(piece, value);
        else if (name == "stall-ms")
            mix.stall_time = std::chrono::milliseconds(count_value(piece, value));
        else if (name == "trickle-ms")
            mix.trickle_pause = std::chrono::milliseconds(count_value(piece, value));
        else if (name == "trickle-bytes") {
            // A piece of 0 bytes would never move a trickled answer forward.
            mix.trickle_piece = static_cast<size_t>(count_value(piece, value));
            if (mix.trickle_piece == 0)
                throw std::invalid_argument("fault setting \"" + piece + "\" must be above 0");
        } else
            throw std::invalid_argument("unknown fault \"" + name +
                                        "\" (known: reset, stall, 5xx, corrupt, truncate, trickle, seed, "
                                        "stall-ms, trickle-bytes, trickle-ms)");
    }
    // decide() lays the shares end to end along the range from 0 to 1, so they must fit in it
    // together. The small allowance is for rounding when decimal fractions are added.
    const double total = mix.reset + mix.stall + mix.server_error + mix.corrupt + mix.truncate + mix.trickle;
    if (total > 1.0 + 1e-9)
        throw std::invalid_argument("fault shares add up to more than 1");
    return mix;
}

struct FolderServer::State
{
    fs::path root;
    FolderServerOptions options;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    // Guards requests, peers, faults, mix, random and counts. It is not recursive, so no method
    // that takes it may be called with it held. Mutable, so that const methods can lock it.
    mutable std::mutex mutex;
    std::vector<std::string> requests;
    // Remote address and port of the clients seen. Requests that reuse a connection give the same
    // pair and add nothing, so the size tells how many connections carried requests.
    std::set<std::pair<std::string, int>> peers;
    std::map<std::string, Fault> faults;
    FaultMix mix;
    std::mt19937_64 random;
    FaultCounts counts;
    // Read by pause() without the mutex, hence atomic. Nothing sets it back to false.
    std::atomic<bool> stopping{false};

    struct Decision
    {
        Breakage kind = Breakage::none;
        bool injected = false;
        double draw = 0; // from 0 to 1: where in the body a random fault strikes, which 5xx it is
    };

    // Records the request and decides how its answer breaks: an injected fault first (dropping the
    // one-shot kinds), else a draw from the fault mix.
    Decision decide(const std::string& path)
    {
        std::lock_guard lock(mutex);
        requests.push_back(path);
        auto it = faults.find(path);
        if (it != faults.end()) {
            // Copied before the erase, which invalidates the iterator. Finding and erasing under
            // one lock keeps two simultaneous requests from both getting a one-shot fault.
            const Fault fault = it->second;
            if (is_one_shot(fault))
                faults.erase(it);
            // The fixed draw of 0.5 puts the strike in the middle of the body.
            return {breakage_of(fault), true, 0.5};
        }
        if (!mix.any())
            return {};
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        // Both numbers are drawn before the outcome is known, so each request that gets here uses
        // up the same amount of the random sequence. For one seed, the outcomes then depend on the
        // order in which requests arrive.
        const double draw = unit(random);
        double roll = unit(random);
        const std::pair<double, Breakage> shares[] = {{mix.reset, Breakage::reset},
                                                      {mix.stall, Breakage::stall},
                                                      {mix.server_error, Breakage::server_error},
                                                      {mix.corrupt, Breakage::corrupt},
                                                      {mix.truncate, Breakage::truncate},
                                                      {mix.trickle, Breakage::trickle}};
        // Walks along the shares, taking off each one passed. With reset 0.1 and stall 0.2, a roll
        // of 0.25 misses reset, becomes 0.15 and falls in stall. A roll beyond the sum of the
        // shares leaves the answer whole.
        for (const auto& [share, kind] : shares) {
            if (roll < share) {
                // A path on this list is served whole when corruption is drawn for it; no other
                // fault takes its place.
                if (kind == Breakage::corrupt && std::find(mix.never_corrupt.begin(), mix.never_corrupt.end(),
                                                           path) != mix.never_corrupt.end())
                    return {};
                return {kind, false, draw};
            }
            roll -= share;
        }
        return {};
    }

    // Takes the mutex itself. Both kinds of stall share one counter, while none and missing are
    // not counted.
    void count(Breakage kind)
    {
        std::lock_guard lock(mutex);
        switch (kind) {
        case Breakage::reset:
            ++counts.reset;
            break;
        case Breakage::stall:
        case Breakage::short_stall:
            ++counts.stall;
            break;
        case Breakage::server_error:
            ++counts.server_error;
            break;
        case Breakage::corrupt:
            ++counts.corrupt;
            break;
        case Breakage::truncate:
            ++counts.truncate;
            break;
        case Breakage::trickle:
            ++counts.trickle;
            break;
        default:
            break;
        }
    }

    // Sleeps for `time` in small steps; false when the server is stopping.
    bool pause(std::chrono::milliseconds time) const
    {
        // The steady clock keeps a change of the system time from stretching or cutting the wait.
        // Steps of at most 20 ms let a waiting answer notice stop() soon.
        const auto until = std::chrono::steady_clock::now() + time;
        while (!stopping) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= until)
                return true;
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
        }
        return false;
    }

    void serve(const httplib::Request& req, httplib::Response& res)
    {
        {
            // The inner block releases the mutex before decide() locks it again; holding it across
            // that call would deadlock.
            std::lock_guard lock(mutex);
            peers.emplace(req.remote_addr, req.remote_port);
        }
        const Decision decision = decide(req.path);
        const Breakage kind = decision.kind;
        // Delays broken answers as well as whole ones.
        if (options.latency.count() > 0)
            std::this_thread::sleep_for(options.latency);
        // This and the server error are settled before the folder is looked at, so they do not
        // depend on whether the file exists.
        if (kind == Breakage::missing) {
            res.status = 404;
            return;
        }
        if (kind == Breakage::server_error) {
            count(kind);
            // A random draw of 0.9 gives 2.7, so index 2 and status 502. The remainder keeps the
            // index in range should the draw round up to 1.
            static const int statuses[] = {503, 500, 502};
            // Injected ones are always 503; random ones any of the three.
            res.status = decision.injected ? 503 : statuses[static_cast<size_t>(decision.draw * 3) % 3];
            res.set_content("try later", "text/plain");
            return;
        }
        fs::path file;
        try {
            // The leading slash is dropped to make the path relative to the root; "/" alone
            // becomes an empty path. A path that safe_join refuses by throwing gets a 404.
            file = platform::safe_join(root, req.path.size() > 1 ? req.path.substr(1) : std::string());
        } catch (const std::exception&) {
            res.status = 404;
            return;
        }
        // With an error code, a failed lookup counts as no file instead of throwing.
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            res.status = 404;
            return;
        }
        // Shared, because the content providers below run after serve() has returned and must keep
        // the bytes alive.
        auto body = std::make_shared<std::string>(platform::read_file(file));
        // Has to come before the place is worked out, where size() - 1 would wrap round for an
        // empty body. An empty file is thus served unbroken.
        if (body->empty()) {
            res.set_content("", "application/octet-stream");
            return;
        }
        // Counted only now, so a fault drawn for a file that is absent or empty does not show in
        // the totals.
        count(kind);
        // Injected faults strike the middle of the body; random ones anywhere in it.
        const size_t place = std::min(body->size() - 1,
                                      static_cast<size_t>(decision.draw * static_cast<double>(body->size())));
        // XOR with a value other than zero always changes the byte, and the length stays right, so
        // only a check of the content can notice. In a body of 1000 bytes a draw of 0.25 changes
        // byte 250.
        if (kind == Breakage::corrupt)
            (*body)[place] = static_cast<char>((*body)[place] ^ 0x5A);
        // The client gets headers that promise the full length, then no body bytes. Once the pause
        // ends, for whichever reason, the provider returns false and the connection is dropped.
        if (kind == Breakage::stall || kind == Breakage::short_stall) {
            const auto time =
                kind == Breakage::short_stall ? std::chrono::milliseconds(3000) : mix_stall_time();
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [this, time](size_t, size_t, httplib::DataSink&) {
                                         pause(time);
                                         return false;
                                     });
            return;
        }
        if (kind == Breakage::reset) {
            // Promise the whole length, send the part before `place`, then drop the connection.
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [body, place](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call sends everything before place; the next
                                         // one starts at place and fails. With 1000 bytes and a
                                         // draw of 0.5 the client gets 500 and then a closed
                                         // connection. A place of 0 sends no body at all.
                                         if (offset < place)
                                             return sink.write(body->data() + offset, place - offset);
                                         return false;
                                     });
            return;
        }
        if (kind == Breakage::truncate) {
            // A clean end of a chunked body: nothing on the wire says that something is missing.
            const size_t keep = place;
            // place is at most the last index, so at least one byte is always left out.
            res.set_chunked_content_provider(
                "application/octet-stream", [body, keep](size_t offset, httplib::DataSink& sink) {
                    if (offset < keep && !sink.write(body->data() + offset, keep - offset))
                        return false;
                    // Writes the closing chunk. Returning false here would break the connection
                    // and look like a reset.
                    sink.done();
                    return true;
                });
            return;
        }
        if (kind == Breakage::trickle) {
            // Copied for this answer, so a later set_faults() does not change one that is already
            // under way.
            const auto [piece, pause_time] = trickle_settings();
            res.set_content_provider(
                body->size(), "application/octet-stream",
                [this, body, piece, pause_time](size_t offset, size_t length, httplib::DataSink& sink) {
                    // The first piece goes out at once and each later one waits. With pieces of
                    // 100, a body of 250 bytes leaves as 100, 100 and 50 with two pauses. When the
                    // server is stopping the answer is cut off.
                    if (offset > 0 && !pause(pause_time))
                        return false;
                    return sink.write(body->data() + offset, std::min(length, piece));
                });
            return;
        }
        // Whole and corrupted bodies both end up here. Each call sends at most 65536 bytes, and
        // the library calls again with the new offset until the full length is out.
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(body->data() + offset,
                                                       std::min<size_t>(length, 1 << 16));
                                 });
    }

    std::chrono::milliseconds mix_stall_time() const
    {
        std::lock_guard lock(mutex);
        return mix.stall_time;
    }
    // Reads both values under one lock, so they belong to the same mix. The minimum of 1 covers a
    // mix that was not built by parse_fault_mix().
    std::pair<size_t, std::chrono::milliseconds> trickle_settings() const
    {
        std::lock_guard lock(mutex);
        return {std::max<size_t>(1, mix.trickle_piece), mix.trickle_pause};
    }
};

FolderServer::FolderServer(fs::path root, const std::string& cert_pem, const std::string& key_pem,
                           FolderServerOptions options)
    : state_(std::make_unique<State>())
{
#ifndef _WIN32
    // A client that hangs up during a write would otherwise end the whole process by this signal.
    // The setting holds for the process, not just this server.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    state_->root = std::move(root);
    state_->options = options;
    state_->mix = options.faults;
    // The same seed gives the same sequence of draws.
    state_->random.seed(options.faults.seed);
    state_->server = ssl_server_from_pem(cert_pem, key_pem);
    if (!state_->server)
        throw std::runtime_error("folder server: the certificate or key cannot be read");
    if (!state_->server->is_valid())
        throw std::runtime_error("folder server: TLS set-up failed");
    const int threads = std::max(1, options.threads);
    // The library takes ownership of the pool. A connection kept alive holds one of its threads
    // while open, so this number also limits how many connections are served at once.
    state_->server->new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<size_t>(threads));
    };
    // High enough that connections are hardly ever closed for their number of requests, which
    // would make clients reconnect and raise connection_count().
    state_->server->set_keep_alive_max_count(100000);
    state_->server->set_keep_alive_timeout(std::max(1, options.keep_alive_seconds));
    state_->server->set_tcp_nodelay(true); // or Nagle adds a delayed-ACK wait to every answer
    // A plain pointer is enough: State owns the server that stores this handler.
    State* state = state_.get();
    state_->server->Get(
        R"(/.*)", [state](const httplib::Request& req, httplib::Response& res) { state->serve(req, res); });
}

FolderServer::~FolderServer()
{
    // The thread must be joined before State goes away, since destroying a joinable std::thread
    // terminates the process.
    stop();
}

void FolderServer::start()
{
    // Above 0 it asks for that very port. In either case the port in use is the one returned, and
    // 0 or less means that binding failed.
    const int wanted = state_->options.port;
    state_->port = serve_on_loopback(*state_->server, wanted, state_->thread);
    if (state_->port <= 0)
        throw std::runtime_error(wanted > 0 ? "folder server: cannot bind to port " + std::to_string(wanted)
                                            : std::string("folder server: cannot bind"));
}

void FolderServer::stop()
{
    // Set first, so that stalled and trickling answers give up; otherwise the join could wait for
    // a long pause to run out. A second call, as from the destructor after an explicit stop, finds
    // no thread to join.
    state_->stopping = true;
    if (state_->server)
        state_->server->stop();
    if (state_->thread.joinable())
        state_->thread.join();
}

int FolderServer::port() const
{
    return state_->port;
}

std::string FolderServer::origin() const
{
    // Has no trailing slash, so a request path with its leading slash can be appended directly.
    return "https://127.0.0.1:" + std::to_string(state_->port);
}

// The path must equal the request's path, leading slash included. A new fault replaces the one
// already set for it and takes precedence over the mix.
void FolderServer::inject(const std::string& path, Fault fault)
{
    std::lock_guard lock(state_->mutex);
    state_->faults[path] = fault;
}

// The random mix stays in force.
void FolderServer::clear_injected()
{
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
}

std::vector<std::string> FolderServer::requested_paths() const
{
    // Returns a copy, in the order decide() saw the requests. Those answered with an error or a
    // broken body are included.
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

size_t FolderServer::request_count() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

size_t FolderServer::request_count(const std::string& path) const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<size_t>(std::count(state_->requests.begin(), state_->requests.end(), path));
}

void FolderServer::clear_requests()
{
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
    // A connection that stays open across this call is counted again at its next request. The
    // fault counts are kept.
    state_->peers.clear();
}

size_t FolderServer::connection_count() const
{
    std::lock_guard lock(state_->mutex);
    return state_->peers.size();
}

void FolderServer::set_faults(const FaultMix& faults)
{
    std::lock_guard lock(state_->mutex);
    state_->mix = faults;
    // Starts the random sequence afresh, even when the seed is unchanged. Injected faults and the
    // counts so far are left alone.
    state_->random.seed(faults.seed);
}

FaultCounts FolderServer::fault_counts() const
{
    // Totals since construction; nothing sets them back.
    std::lock_guard lock(state_->mutex);
    return state_->counts;
}

} // namespace lorvane::mirror
