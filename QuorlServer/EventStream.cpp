// GET /api/data/:id/stream: one widget's live data as server-sent events. The stream opens with the
// stored envelope, then carries every update as it is stored, and a ": ping" comment every heartbeat
// interval so a phone that went away is noticed.
#include <deque>
#include <mutex>

#include "Platform/Http/ResponseStream.h"
#include "Platform/Http/Router.h"
#include "QuorlKit/Protocol/QuorlProtocol.h"
#include "QuorlServer/DataSink.h"
#include "QuorlServer/HubHttp.h"
#include "QuorlServer/HubRoutes.h"
#include "QuorlServer/Log.h"
#include "QuorlServer/QuorlHubServer.h"

namespace quorl::server {

namespace {

constexpr std::string_view kHeartbeat = ": ping\n\n";

// Feeds one event stream. Updates that arrive before the stored envelope has gone out wait, so the
// phone always sees the stored data first.
class EventStreamSink : public DataSink {
  public:
    explicit EventStreamSink(std::shared_ptr<http::ResponseStream> stream) : stream_(std::move(stream)) {}

    void push(const kit::DataEnvelope& envelope) override {
        std::lock_guard lock(mutex_);
        if (primed_) {
            stream_->write(HubHttp::sseFrame(envelope));
        } else {
            pending_.push_back(HubHttp::sseFrame(envelope));
        }
    }

    void finish() override { stream_->finish(); }

    // Sends the stored envelope's frame (if any), then what arrived meanwhile, and goes live.
    void prime(std::optional<std::string> storedFrame) {
        std::lock_guard lock(mutex_);
        if (storedFrame) stream_->write(std::move(*storedFrame));
        for (auto& frame : pending_) stream_->write(std::move(frame));
        pending_.clear();
        primed_ = true;
    }

  private:
    const std::shared_ptr<http::ResponseStream> stream_;
    std::mutex mutex_;
    bool primed_ = false;
    std::deque<std::string> pending_;
};

void scheduleHeartbeat(std::weak_ptr<http::ResponseStream> weakStream, std::chrono::milliseconds interval) {
    auto stream = weakStream.lock();
    if (!stream) return;
    stream->runAfter(interval, [weakStream, interval] {
        auto stream = weakStream.lock();
        if (stream && stream->write(std::string(kHeartbeat))) scheduleHeartbeat(weakStream, interval);
    });
}

}  // namespace

void QuorlHubServer::addEventStream(http::Router& router) {
    auto store = store_;
    auto pairing = pairing_;
    auto dataBroadcaster = dataBroadcaster_;
    auto live = liveConnections_;
    auto heartbeat = options_.heartbeatInterval;

    auto handler = [=](const http::Request& request) {
        std::string widgetId(*request.param("id"));
        std::string token = *HubHttp::bearerToken(request);  // present: the guard let it through
        auto stream = std::make_shared<http::ResponseStream>();
        auto sink = std::make_shared<EventStreamSink>(stream);

        auto clientId = dataBroadcaster->subscribe(widgetId, sink);
        Log::info("sse", "SSE connect widget=" + widgetId + " client=" + std::to_string(clientId));
        std::weak_ptr<http::ResponseStream> weakStream = stream;
        auto liveId = live->add(token, [weakStream] {
            if (auto stream = weakStream.lock()) stream->close();
        });
        stream->onClose([dataBroadcaster, live, clientId, liveId, widgetId] {
            dataBroadcaster->unsubscribe(clientId);
            live->remove(liveId);
            Log::info("sse", "SSE disconnect widget=" + widgetId + " client=" + std::to_string(clientId));
        });

        auto stored = store->data(widgetId);
        sink->prime(stored ? std::optional(HubHttp::sseFrame(*stored)) : std::nullopt);
        scheduleHeartbeat(stream, heartbeat);
        // A session dropped while this stream was being set up would have missed it.
        if (!pairing->isValidSession(token)) stream->close();

        http::Headers headers{{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
        return http::Response::streamed(stream, std::move(headers));
    };
    router.get(kit::QuorlProtocol::Path::dataStreamTemplate,
               HubRoutes::guarded(HubRoutes::sessionGuard(pairing_), std::move(handler)));
}

}  // namespace quorl::server
