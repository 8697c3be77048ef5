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
#include <openssl/pem.h>
#include <openssl/x509.h>

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace lorvane::mirror
{

inline constexpr int LISTEN_BACKLOG = 511;

// An HTTPS server with the certificate and key given in PEM; null when either can't be read. The
// server's TLS context keeps its own references to both. Check is_valid() before use.
inline std::unique_ptr<httplib::SSLServer> ssl_server_from_pem(const std::string& cert_pem,
                                                               const std::string& key_pem)
{
    BIO* cert_bio = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    BIO_free(cert_bio);
    BIO* key_bio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(key_bio);
    std::unique_ptr<httplib::SSLServer> server;
    if (cert && key)
        server = std::make_unique<httplib::SSLServer>(cert, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    return server;
}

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
