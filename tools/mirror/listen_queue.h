#pragma once

// Debian builds cpp-httplib as a library that listens with a queue of 5 pending connections. A
// client that opens dozens of connections at once (a parallel download does) then loses SYNs and
// waits out TCP's one-second retransmission, so the test servers would make every parallel client
// look slow at random. WideListenQueue records the server socket as it is made and, once it is
// bound and listening, widens its queue to what a real server uses.
//
// Usage: WideListenQueue queue(server); server.bind_to_...(); queue.widen(); server.listen_after_bind();

#include <httplib.h>

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include <memory>

namespace lorvane::mirror
{

class WideListenQueue
{
public:
    static constexpr int BACKLOG = 511;

    explicit WideListenQueue(httplib::Server& server)
    {
        server.set_socket_options([socket = socket_](socket_t sock) {
            httplib::default_socket_options(sock);
            *socket = sock;
        });
    }

    // After bind_to_port/bind_to_any_port succeeded. Calling listen() again on a listening socket
    // changes only its queue length.
    void widen() const
    {
        if (*socket_ != INVALID_SOCKET)
            ::listen(*socket_, BACKLOG);
    }

private:
    std::shared_ptr<socket_t> socket_ = std::make_shared<socket_t>(INVALID_SOCKET);
};

} // namespace lorvane::mirror
