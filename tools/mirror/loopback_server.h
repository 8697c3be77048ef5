#pragma once

// Starting a cpp-httplib server on 127.0.0.1, the same way for every test and benchmark server.
//
// Debian builds cpp-httplib as a library that listens with a queue of 5 pending connections. A
// client that opens dozens of connections at once (a parallel download does) then loses SYNs and
// waits out TCP's one-second retransmission, so a server started the library's way would make every
// parallel client look slow at random. The server socket is recorded as it is made and, once bound
// and listening, its queue is widened to what a real server uses (listen() again on a listening
// socket changes only the queue length).

#include <httplib.h>

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include <chrono>
#include <memory>
#include <thread>

namespace lorvane::mirror
{

inline constexpr int LISTEN_BACKLOG = 511;

// Binds `server` to 127.0.0.1 on `wanted_port` (0: a free port the system picks), serves it on
// `thread` and returns once it is running. Returns the port, or -1 when it cannot bind.
inline int serve_on_loopback(httplib::Server& server, int wanted_port, std::thread& thread)
{
    auto socket = std::make_shared<socket_t>(INVALID_SOCKET);
    server.set_socket_options([socket](socket_t sock) {
        httplib::default_socket_options(sock);
        *socket = sock;
    });
    const int port = wanted_port > 0 ? (server.bind_to_port("127.0.0.1", wanted_port) ? wanted_port : -1)
                                     : server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return -1;
    if (*socket != INVALID_SOCKET)
        ::listen(*socket, LISTEN_BACKLOG);
    thread = std::thread([&server] { server.listen_after_bind(); });
    for (int i = 0; i < 500 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return port;
}

} // namespace lorvane::mirror
