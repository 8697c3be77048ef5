#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lorvane::test
{

class TestCa;

// What the server received, for asserting on the request as well as the client's result.
struct RecordedRequest
{
    std::string method;
    std::string path; // with the query, as sent
    std::multimap<std::string, std::string> headers;
    std::string body;
};

// An HTTPS server on 127.0.0.1 with an ephemeral port, certificate signed by a test CA.
// Usage: HttpsServer s(ca); s.server().Get("/x", handler); s.start(); ... s.url("/x") ...
// Handlers are added before start(). stop() (or the destructor) ends it; handlers that wait
// should watch stopping().
class HttpsServer
{
public:
    explicit HttpsServer(const TestCa& ca, int valid_days = 2);
    HttpsServer(const TestCa& ca, const std::vector<std::string>& dns_names,
                const std::vector<std::string>& ip_addresses, int valid_days);
    ~HttpsServer();

    httplib::SSLServer& server() { return *server_; }
    void start();
    void stop();

    int port() const { return port_; }
    // "https://127.0.0.1:PORT" + path
    std::string url(const std::string& path = "") const;
    std::string origin() const { return url(); }

    std::vector<RecordedRequest> requests() const;
    size_t request_count() const;
    void clear_requests();
    bool stopping() const { return stopping_; }

    // Answers 200 with headers sent, then no body byte until the server stops: a stalled transfer.
    void stall_after_headers(httplib::Response& res, const std::string& content_type = "text/plain");

private:
    void init(const TestCa& ca, const std::vector<std::string>& dns, const std::vector<std::string>& ips,
              int valid_days);

    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

} // namespace lorvane::test
