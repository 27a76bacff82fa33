// A phone as the hub's real clients make one: paired with the pairing token and fingerprint of the
// controller's QR code, then listening on the control channel on a thread of its own, keeping every
// message and waking the main thread's wait on each.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Quorl/Controller/HubController.h"
#include "QuorlKit/Models/PairingPayload.h"
#include "QuorlKit/Net/ControlChannelClient.h"
#include "QuorlKit/Net/QuorlClient.h"
#include "tests/Quorl/App/Waiting.h"

namespace quorl::app::test {

class Phone {
  public:
    // Pairs from the QR code the controller shows now; check paired() before using the phone.
    explicit Phone(const HubController& hub) {
        auto payload = kit::PairingPayload::fromQrData(hub.qrCode().payload);
        if (!payload) {
            ADD_FAILURE() << "the QR code holds no pairing payload";
            return;
        }
        base_ = "https://" + payload->host + ":" + std::to_string(payload->port);
        fingerprint_ = payload->certFingerprint;
        auto paired = kit::QuorlClient(base_, fingerprint_, std::nullopt)
                          .pair({payload->pairingToken, "phone-1", "Test Phone"});
        if (!paired) {
            ADD_FAILURE() << "pairing failed: " << paired.error().description();
            return;
        }
        sessionToken_ = paired->sessionToken;
        listener_ = std::thread([this] { listen(); });
    }

    ~Phone() {
        cancel_.cancel();
        if (listener_.joinable()) listener_.join();
    }

    bool paired() const { return !sessionToken_.empty(); }
    kit::QuorlClient client() const { return kit::QuorlClient(base_, fingerprint_, sessionToken_); }

    // The number of messages so far, to look only at later ones.
    std::size_t mark() const {
        std::lock_guard lock(mutex_);
        return messages_.size();
    }
    bool received(const kit::ControlMessage& message, std::size_t since = 0) const {
        std::lock_guard lock(mutex_);
        return std::find(messages_.begin() + static_cast<std::ptrdiff_t>(std::min(since, messages_.size())),
                         messages_.end(), message) != messages_.end();
    }
    // Waits with the event loop running, which the hub's reactions need.
    bool waitFor(const kit::ControlMessage& message, std::size_t since = 0) const {
        return waitUntil([&] { return received(message, since); });
    }

  private:
    void listen() {
        kit::ControlChannelClient channel(base_, fingerprint_, sessionToken_, "phone-1");
        channel.connectAndListen(
            [this](const kit::ControlMessage& message) {
                {
                    std::lock_guard lock(mutex_);
                    messages_.push_back(message);
                }
                wakeMainThread();
            },
            &cancel_);
    }

    std::string base_;
    std::string fingerprint_;
    std::string sessionToken_;
    kit::CancelToken cancel_;
    mutable std::mutex mutex_;
    std::vector<kit::ControlMessage> messages_;
    std::thread listener_;
};

}  // namespace quorl::app::test
