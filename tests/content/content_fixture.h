#pragma once

#include "platform/console.h"
#include "platform/http.h"
#include "platform/status.h"
#include "platform/text.h"
#include "support/https_server.h"
#include "support/korean_text.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/trusted_ca.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace lorvane::test
{

// A loopback HTTPS server trusted through a CA made for the test, console lines captured, and a
// scratch directory. Tests add their handlers in SetUp before calling start_server().
class ContentFixture : public test::TrustedCaTest
{
protected:
    void SetUp() override
    {
        TrustedCaTest::SetUp();
        previous_console =
            platform::set_console_sink([this](const std::string& line) { console.push_back(line); });
        // Redirects the client does not follow: /to-http/X to X over plain http, and /loop/X to
        // itself, without end.
        server.server().Get(R"(/to-http(/.*))", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(server.port()) + req.matches[1].str(), 302);
        });
        server.server().Get(R"(/loop/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(server.url(req.path), 302);
        });
    }
    void TearDown() override
    {
        server.stop();
        platform::set_console_sink(previous_console);
        TrustedCaTest::TearDown();
    }

    // Paths of the requests the server received, query included, in order.
    std::vector<std::string> request_paths() const
    {
        std::vector<std::string> paths;
        for (const auto& r : server.requests())
            paths.push_back(r.path);
        return paths;
    }

    // File names in a directory, sorted.
    static std::vector<std::string> names_in(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(platform::path_utf8(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

    // Announces `announced` bytes, sends the first `sent` of `body`, then drops the connection.
    static void break_off(httplib::Response& res, std::string body, size_t sent)
    {
        const size_t announced = body.size();
        res.set_content_provider(
            announced, "application/octet-stream",
            [body = std::move(body), sent](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset >= sent)
                    return false;
                return sink.write(body.data() + offset, sent - offset);
            });
    }

    HttpsServer server{ca};
    RecordingSink status;
    std::vector<std::string> console;
    platform::ConsoleSink previous_console;
};

} // namespace lorvane::test
