// lorvane-bench-relay: a TCP relay that gives every connection through it a network's round trip.
// Bytes read from either side are held for half the round trip before they are written to the
// other, so every flight (a TLS handshake's, a request's, an answer's) costs one round trip, and a
// new connection's first bytes wait one more round trip, as a TCP handshake makes them wait. The
// bandwidth is not the relay's business: the benchmark caps the link it sends over with tc.
//
//   lorvane-bench-relay --listen ADDRESS:PORT [--listen ADDRESS:PORT]... --to ADDRESS:PORT --rtt-ms N
//
// Several listening addresses all lead to the one destination (one port per host a client tells
// apart, so that each host costs its own connections, as separate hosts do).
// Prints "ready" on standard output once it accepts connections; ends on SIGTERM or SIGINT.
// One thread, epoll; a side that does not read is not read for (a few MiB held per direction).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr size_t READ_SIZE = 64 * 1024;
constexpr size_t HELD_LIMIT = 4 * 1024 * 1024; // per direction; above it the source is not read

volatile sig_atomic_t stopping = 0;

sockaddr_in parse_address(const std::string& text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        throw std::invalid_argument("address without a port: " + text);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(text.substr(colon + 1))));
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &a.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + text);
    return a;
}

void no_delay(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

struct Chunk
{
    Clock::time_point due;
    std::string bytes; // empty: the source ended, shut the destination's sending side
};

// One direction of a connection: what was read from `from`, on its way to `to`.
struct Direction
{
    int from = -1;
    int to = -1;
    std::deque<Chunk> held;
    size_t held_bytes = 0;
    size_t written = 0; // of held.front()
    bool source_ended = false;
    bool shut = false; // the destination's sending side is shut
    bool write_blocked = false;
};

struct Connection
{
    Clock::time_point opened;
    Direction up;   // client to server
    Direction down; // server to client
    bool broken = false;
};

class Relay
{
public:
    Relay(const std::vector<sockaddr_in>& listen_at, sockaddr_in to, std::chrono::microseconds rtt)
        : to_(to), rtt_(rtt)
    {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        for (sockaddr_in address : listen_at) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            const int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 512) != 0)
                throw std::runtime_error(std::string("cannot listen: ") + std::strerror(errno));
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.fd = fd;
            epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
            listeners_.push_back(fd);
        }
    }

    void run()
    {
        std::vector<epoll_event> events(256);
        while (!stopping) {
            const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout_ms());
            if (n < 0 && errno != EINTR)
                throw std::runtime_error(std::string("epoll_wait: ") + std::strerror(errno));
            for (int i = 0; i < n; ++i) {
                const int fd = events[static_cast<size_t>(i)].data.fd;
                if (std::find(listeners_.begin(), listeners_.end(), fd) != listeners_.end()) {
                    accept_all(fd);
                    continue;
                }
                const auto it = owner_.find(fd);
                if (it == owner_.end())
                    continue;
                Connection& c = *it->second;
                const uint32_t ev = events[static_cast<size_t>(i)].events;
                if (ev & (EPOLLIN | EPOLLHUP | EPOLLERR))
                    read_from(c, fd == c.up.from ? c.up : c.down);
                if (ev & EPOLLOUT) {
                    Direction& d = fd == c.up.to ? c.up : c.down;
                    d.write_blocked = false;
                }
            }
            flush_all();
        }
    }

private:
    int timeout_ms() const
    {
        auto earliest = Clock::time_point::max();
        for (const auto& [id, c] : connections_)
            for (const Direction* d : {&c->up, &c->down})
                if (!d->held.empty() && !d->write_blocked)
                    earliest = std::min(earliest, d->held.front().due);
        if (earliest == Clock::time_point::max())
            return 1000;
        const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(earliest - Clock::now());
        return wait.count() <= 0 ? 0 : static_cast<int>((wait.count() + 999) / 1000);
    }

    void accept_all(int listener)
    {
        for (;;) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0)
                return;
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (connect(server, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) != 0 &&
                errno != EINPROGRESS) {
                close(server);
                close(client);
                continue;
            }
            no_delay(client);
            no_delay(server);
            auto c = std::make_unique<Connection>();
            c->opened = Clock::now();
            c->up.from = client;
            c->up.to = server;
            c->down.from = server;
            c->down.to = client;
            owner_[client] = c.get();
            owner_[server] = c.get();
            for (const int fd : {client, server}) {
                epoll_event e{};
                e.events = EPOLLIN | EPOLLOUT | EPOLLET;
                e.data.fd = fd;
                epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
            }
            connections_[next_id_++] = std::move(c);
        }
    }

    // Edge-triggered: reads until the socket is empty or the direction holds enough.
    void read_from(Connection& c, Direction& d)
    {
        if (d.source_ended)
            return;
        const auto now = Clock::now();
        // A new connection's first flight waits for the TCP handshake the relay's accept skipped.
        const auto sent = &d == &c.up ? std::max(now, c.opened + rtt_) : now;
        const auto due = sent + rtt_ / 2;
        char buffer[READ_SIZE];
        while (d.held_bytes < HELD_LIMIT) {
            const ssize_t n = recv(d.from, buffer, sizeof buffer, 0);
            if (n > 0) {
                if (!d.held.empty() && d.held.back().due == due && !d.held.back().bytes.empty())
                    d.held.back().bytes.append(buffer, static_cast<size_t>(n));
                else
                    d.held.push_back({due, std::string(buffer, static_cast<size_t>(n))});
                d.held_bytes += static_cast<size_t>(n);
            } else if (n == 0) {
                d.source_ended = true;
                d.held.push_back({due, {}});
                return;
            } else {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    c.broken = true;
                return;
            }
        }
        paused_.push_back({&c, &d});
    }

    void flush(Connection& c, Direction& d)
    {
        const auto now = Clock::now();
        while (!d.held.empty() && d.held.front().due <= now && !d.write_blocked) {
            Chunk& chunk = d.held.front();
            if (chunk.bytes.empty()) {
                shutdown(d.to, SHUT_WR);
                d.shut = true;
                d.held.pop_front();
                continue;
            }
            const ssize_t n =
                send(d.to, chunk.bytes.data() + d.written, chunk.bytes.size() - d.written, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    d.write_blocked = true;
                else if (errno != EINTR)
                    c.broken = true;
                return;
            }
            d.written += static_cast<size_t>(n);
            d.held_bytes -= static_cast<size_t>(n);
            if (d.written == chunk.bytes.size()) {
                d.held.pop_front();
                d.written = 0;
            }
        }
    }

    void flush_all()
    {
        // Directions that stopped reading because they held enough read again once they drained.
        std::vector<std::pair<Connection*, Direction*>> paused;
        paused.swap(paused_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            Connection& c = *it->second;
            flush(c, c.up);
            flush(c, c.down);
            const bool done = c.up.shut && c.down.shut;
            if (c.broken || done) {
                for (const int fd : {c.up.from, c.down.from}) {
                    owner_.erase(fd);
                    close(fd);
                }
                std::erase_if(paused, [&c](const auto& p) { return p.first == &c; });
                it = connections_.erase(it);
            } else
                ++it;
        }
        for (const auto& [c, d] : paused) {
            if (d->held_bytes < HELD_LIMIT)
                read_from(*c, *d);
            else
                paused_.push_back({c, d});
        }
    }

    sockaddr_in to_;
    std::chrono::microseconds rtt_;
    int epoll_ = -1;
    std::vector<int> listeners_;
    std::map<unsigned long, std::unique_ptr<Connection>> connections_;
    std::map<int, Connection*> owner_;
    std::vector<std::pair<Connection*, Direction*>> paused_;
    unsigned long next_id_ = 0;
};

void on_signal(int)
{
    stopping = 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> listen_at;
    std::string to;
    long rtt_ms = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--listen")
            listen_at.push_back(argv[i + 1]);
        else if (option == "--to")
            to = argv[i + 1];
        else if (option == "--rtt-ms")
            rtt_ms = std::stol(argv[i + 1]);
    }
    if (listen_at.empty() || to.empty() || rtt_ms < 0) {
        std::fprintf(stderr,
                     "usage: lorvane-bench-relay --listen ADDRESS:PORT --to ADDRESS:PORT --rtt-ms N\n");
        return 2;
    }
    struct sigaction sa
    {
    };
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    try {
        std::vector<sockaddr_in> addresses;
        for (const auto& a : listen_at)
            addresses.push_back(parse_address(a));
        Relay relay(addresses, parse_address(to), std::chrono::milliseconds(rtt_ms));
        std::printf("ready\n");
        std::fflush(stdout);
        relay.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lorvane-bench-relay: %s\n", e.what());
        return 1;
    }
    return 0;
}
