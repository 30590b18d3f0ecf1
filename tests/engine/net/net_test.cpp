// The HTTP client against a loopback server that misbehaves as a broken or hostile pack
// service would: a body without end, a body that trickles, a redirect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/net/http.h"

namespace {

using testing::HasSubstr;

// Serves on a thread of its own from construction to destruction, on a free loopback port, so each
// test has its own server and tests do not compete for a port.
class Server {
public:
    Server() {
        server_.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hello", "text/plain");
        });
        server_.Get("/moved", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/hello"); });
        // Chunks for as long as the client reads.
        server_.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
            // The provider is called again and again. Once the client hangs up the write fails,
            // and returning that result ends the response. Sixteen chunks of 64 KiB make exactly 1
            // MiB, so the next one exceeds the limit used below.
            response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                const std::string chunk(1 << 16, 'x');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        // Five bytes every 200 ms: never stalled long enough to count as stalled.
        server_.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
            // At about 25 bytes a second the body never comes near the size limit, so only the
            // deadline can end it.
            response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return sink.write("12345", 5);
            });
        });
        // Binding happens here and not on the thread, so the port is known to url() as soon as the
        // constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Thrown before the thread starts: the destructor does not run for an object whose
        // constructor throws, and a running thread would be left unjoined.
        if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Server() {
        // A short test can end before the thread is serving, when a stop may have no effect and
        // the join would wait for ever. The wait is bounded at 500 * 10 ms = 5 seconds.
        for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

TEST(Http, AnswersAndRedirectsArriveWhole) {
    Server server;
    // The limits are a size in bytes and a time in seconds, here 1 MiB and ten seconds.
    const engine::net::Limits limits{1 << 20, 10};
    EXPECT_EQ(engine::net::get(server.url("/hello"), limits).body, "hello");
    EXPECT_EQ(engine::net::get(server.url("/moved"), limits).body, "hello");
    // An HTTP error is an answer like any other: it comes back as a status and is not thrown.
    EXPECT_EQ(engine::net::get(server.url("/nothing"), limits).status, 404);
}

TEST(Http, BodyBeyondTheLimitIsCutOff) {
    Server server;
    EXPECT_THROW(engine::net::get(server.url("/endless"), {1 << 20, 30}), engine::net::TooLarge);
    // Five bytes against a limit of four. This body announces its length and the chunked one does
    // not, so the limit has to hold in both cases.
    EXPECT_THROW(engine::net::get(server.url("/hello"), {4, 30}), engine::net::TooLarge);
}

TEST(Http, TransferThatOutlastsItsDeadlineEnds) {
    Server server;
    try {
        // One second allows about five pieces, each arriving well within it, so the time must be
        // counted over the whole transfer and not from the last byte.
        engine::net::get(server.url("/trickle"), {1 << 20, 1});
        FAIL() << "a body that never ends was taken whole";
    } catch (const engine::net::Unreachable& error) {
        EXPECT_THAT(error.what(), HasSubstr("timed out"));
    }
}

TEST(Http, NothingListeningIsUnreachable) {
    // A refused connection raises the same type as a timeout, unlike a body that is too large.
    EXPECT_THROW(engine::net::get("http://127.0.0.1:1/", {1 << 20, 10}), engine::net::Unreachable);
}

}  // namespace
