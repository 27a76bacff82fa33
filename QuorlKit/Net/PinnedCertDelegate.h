// The certificate decision shared by the three hub clients. With an expected fingerprint, exactly the
// server certificate whose DER bytes hash to it is accepted (no trust store, no validity dates, no host
// name: that is what lets a phone accept the hub's self-signed certificate); without one, the system
// trust store decides. Immutable, so concurrent handshakes may share one object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <openssl/types.h>

namespace quorl::kit {

class PinnedCertDelegate {
  public:
    enum class Decision { performDefaultHandling, useCredential, cancelChallenge };

    // The fingerprint as the pairing QR code carries it (SHA-256 hex, either case); absent: no pinning.
    // Present but empty matches no certificate.
    explicit PinnedCertDelegate(std::optional<std::string> expectedFingerprint)
        : expectedFingerprint_(std::move(expectedFingerprint)) {}

    const std::optional<std::string>& expectedFingerprint() const { return expectedFingerprint_; }
    bool isPinning() const { return expectedFingerprint_.has_value(); }

    // `leafDER` is the DER of the server's own certificate, absent when the server presented none.
    Decision decide(std::optional<std::string_view> leafDER) const;

    // When pinning, makes every handshake from `context` verify the peer with decide() alone, inside the
    // handshake, so a mismatch fails it before any request byte is sent. This object must outlive those
    // handshakes. Without a pin it changes nothing: the caller sets up system trust and host names.
    void installInto(SSL_CTX* context) const;

  private:
    std::optional<std::string> expectedFingerprint_;
};

}  // namespace quorl::kit
