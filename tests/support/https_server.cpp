/*
 * Runs a TLS server on the loopback address for client tests and records the requests it answers.
 * Construction issues a certificate and prepares the server, start() binds it and fills thread_
 * and port_, and stop() ends both. Recording happens on the server's threads, so the accessors
 * take the same mutex and hand out copies.
 */
#include "support/https_server.h"

#include "mirror/loopback_server.h"
#include "support/test_ca.h"

#include <chrono>
#include <csignal>
#include <stdexcept>

namespace lorvane::test
{

HttpsServer::HttpsServer(const TestCa& ca, int valid_days)
{
    init(ca, {"localhost"}, {"127.0.0.1"}, valid_days);
}

HttpsServer::HttpsServer(const TestCa& ca, const std::vector<std::string>& dns_names,
                         const std::vector<std::string>& ip_addresses, int valid_days)
{
    init(ca, dns_names, ip_addresses, valid_days);
}

void HttpsServer::init(const TestCa& ca, const std::vector<std::string>& dns,
                       const std::vector<std::string>& ips, int valid_days)
{
#ifndef _WIN32
    // OpenSSL writes to peers that went away; that must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const TestCa::Issued issued = ca.issue(dns, ips, valid_days);
    server_ = mirror::ssl_server_from_pem(issued.cert_pem, issued.key_pem);
    if (!server_)
        throw std::runtime_error("test server: certificate could not be loaded");
    if (!server_->is_valid())
        throw std::runtime_error("test server: TLS context invalid");
    // One second, so an idle kept-alive connection does not hold up stop() for long.
    server_->set_keep_alive_timeout(1);
    server_->set_logger([this](const httplib::Request& req, const httplib::Response&) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.target;
        for (const auto& [k, v] : req.headers)
            r.headers.emplace(k, v);
        r.body = req.body;
        // The record is built before locking, so the mutex is held just for the append.
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(r));
    });
}

HttpsServer::~HttpsServer()
{
    stop();
}

void HttpsServer::start()
{
    // Port 0 lets the system pick a free one; url() is meaningful only after this assignment.
    port_ = mirror::serve_on_loopback(*server_, 0, thread_);
    if (port_ <= 0)
        throw std::runtime_error("test server: cannot bind");
}

void HttpsServer::stop()
{
    // Must come before the join: a stalled handler loops until it sees this flag. The joinable()
    // check lets the destructor repeat an explicit stop().
    stopping_ = true;
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
}

std::string HttpsServer::url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> HttpsServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t HttpsServer::request_count() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void HttpsServer::clear_requests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void HttpsServer::stall_after_headers(httplib::Response& res, const std::string& content_type)
{
    // The provider writes nothing and polls every 20 ms; returning false then aborts the transfer
    // instead of completing it.
    res.set_chunked_content_provider(content_type, [this](size_t, httplib::DataSink&) {
        while (!stopping_)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return false;
    });
}

} // namespace lorvane::test
