#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "Platform/Http/ResponseStream.h"
#include "tests/Platform/Http/Support/Clients.h"
#include "tests/Platform/Http/Support/RawClient.h"
#include "tests/Platform/Http/Support/TestServer.h"

namespace quorl::http::test {
namespace {

// An event stream route as the hub has one: the handler opens the stream, writes what it has, and hands
// the stream to the test (standing in for a broadcaster) to write later from its own thread.
class StreamIntegration : public testing::Test {
  protected:
    void start(ListenerConfig config = {}) {
        Router router;
        router.get("/api/data/:id/stream", {.handler = [this](const Request& request) {
                       auto stream = std::make_shared<ResponseStream>();
                       stream->onClose([this] { closed_.set_value(); });
                       stream->write("data: first " + std::string(*request.param("id")) + "\n\n");
                       opened_.set_value(stream);
                       return Response::streamed(
                           stream, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
                   }});
        port_ = server_.listen(config, std::move(router));
        server_.start();
    }

    // Opens a stream on `client` and returns its writer, once the first frame has arrived.
    std::shared_ptr<ResponseStream> open(RawClient& client) {
        EXPECT_TRUE(client.send(request("GET", "/api/data/w1/stream")));
        head_ = client.readHead().value_or("");
        EXPECT_EQ(client.readUntil("\n\n\r\n"), "10\r\ndata: first w1\n\n\r\n");
        EXPECT_TRUE(ready(openedFuture_));
        return openedFuture_.get();
    }

    std::string head_;
    std::promise<std::shared_ptr<ResponseStream>> opened_;
    std::future<std::shared_ptr<ResponseStream>> openedFuture_ = opened_.get_future();
    std::promise<void> closed_;
    std::future<void> closedFuture_ = closed_.get_future();
    TestServer server_;  // last: stopped first, while what its callbacks use still exists
    std::uint16_t port_ = 0;
};

TEST_F(StreamIntegration, chunksWrittenLaterFromAnotherThreadArriveInOrderThenTheEnd) {
    start();
    RawClient client(port_);
    auto stream = open(client);
    EXPECT_EQ(head_,
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
              "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    std::thread writer([stream] {
        EXPECT_TRUE(stream->write("data: second\n\n"));
        stream->runAfter(std::chrono::milliseconds(20), [stream] { stream->write(": ping\n\n"); });
    });
    writer.join();
    EXPECT_EQ(client.readUntil("\n\n\r\n"), "e\r\ndata: second\n\n\r\n");
    EXPECT_EQ(client.readUntil("\n\n\r\n"), "8\r\n: ping\n\n\r\n");  // the heartbeat, from the timer
    stream->finish();
    EXPECT_EQ(client.readToEnd(), "0\r\n\r\n");
    EXPECT_TRUE(ready(closedFuture_));
}

TEST_F(StreamIntegration, curlReadsTheEventStream) {
    start();
    // curl reads until the stream ends; the test ends it once it is open.
    auto result = std::async(std::launch::async, [this] {
        return curl({"-N", "http://127.0.0.1:" + std::to_string(port_) + "/api/data/w2/stream"});
    });
    ASSERT_TRUE(ready(openedFuture_));
    auto stream = openedFuture_.get();
    EXPECT_TRUE(stream->write("data: {\"widgetId\":\"w2\"}\n\n"));
    stream->finish();
    auto output = result.get();
    EXPECT_EQ(output.exitCode, 0) << output.err;
    EXPECT_EQ(output.out, "data: first w2\n\ndata: {\"widgetId\":\"w2\"}\n\n");
}

TEST_F(StreamIntegration, aPeerThatLeavesEndsTheStreamAtOnce) {
    start();
    std::shared_ptr<ResponseStream> stream;
    {
        RawClient client(port_);
        stream = open(client);
    }  // the client closes; nothing is being written, so only the pending read can notice
    EXPECT_TRUE(ready(closedFuture_));
    EXPECT_FALSE(stream->isOpen());
    EXPECT_FALSE(stream->write("data: too late\n\n"));
}

TEST_F(StreamIntegration, closingFromOutsideCutsTheConnection) {
    start();
    RawClient client(port_);
    auto stream = open(client);
    stream->close();                    // e.g. the device was unpaired
    EXPECT_EQ(client.readToEnd(), "");  // no last chunk: the body is cut off
    EXPECT_TRUE(ready(closedFuture_));
}

TEST_F(StreamIntegration, serverStopEndsTheStreamCleanly) {
    start();
    {
        RawClient client(port_);
        auto stream = open(client);
        EXPECT_TRUE(stream->write("data: queued before stop\n\n"));
        server_.server().stop();
        EXPECT_EQ(client.readToEnd(), "1a\r\ndata: queued before stop\n\n\r\n0\r\n\r\n");
        EXPECT_TRUE(ready(closedFuture_));
    }
    EXPECT_TRUE(server_.waitUntilStopped());
}

TEST_F(StreamIntegration, aBacklogPastTheBoundClosesTheStream) {
    ListenerConfig config;
    config.limits.maxQueuedBytes = 256 * 1024;
    start(config);
    RawClient client(port_, 4096);  // reads nothing from here on
    auto stream = open(client);
    const std::string chunk(64 * 1024, 'x');
    std::size_t written = 0;
    // Kernel buffers take a few MiB; past them the backlog grows until the bound closes the stream.
    while (stream->write(chunk) && written < (256u << 20)) written += chunk.size();
    EXPECT_LT(written, 256u << 20);
    EXPECT_FALSE(stream->isOpen());
    EXPECT_TRUE(ready(closedFuture_));
}

}  // namespace
}  // namespace quorl::http::test
