// Who may talk to the hub: the single-use pairing token of the QR code, one record and session token per
// paired phone (kept in "pairings.json", mode 0600), challenge checks and the write-token check.
//
// Threading: one mutex is held for the whole of every public operation, file write included. The
// session-dropped callback runs inside that operation, after the change: it must only hand the news on
// (close connections elsewhere) and never call back into this service. Secrets are compared in constant
// time, and session tokens are looked up by their SHA-256, never compared byte by byte.
//
// A change is acknowledged only once "pairings.json" holds it: when the file cannot be written, the
// change is undone in memory too (a used pairing token is valid again) and nothing is reported.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlKit/Json/Result.h"
#include "QuorlKit/Models/Pairing.h"

namespace quorl::server {

class PairingService {
  public:
    using SessionDropped = std::function<void(const std::string& deviceId, const std::string& sessionToken)>;

    // Why a change was not made: the pairing token or session is not valid, or "pairings.json" could
    // not be written (the change was then undone).
    enum class Refusal { invalid, notStored };

    static constexpr std::string_view kFileName = "pairings.json";
    static constexpr std::size_t kTokenBytes = 32;
    // "pairings.json" is read only as a regular file (not a link) of at most this size (sixty-four
    // devices with names as long as the largest request allows); one that cannot be used, or that
    // lists an empty session token, is set aside and logged.
    static constexpr std::size_t kMaxFileBytes = 64 * 1'048'576;
    // A device name is kept to at most this many characters, however long the phone sent it: the
    // window shows it on every paint, and no phone's name needs more.
    static constexpr std::size_t kMaxDeviceNameCharacters = 256;

    // `name` cut after kMaxDeviceNameCharacters characters (never inside one).
    static std::string boundedDeviceName(std::string name);

    // Loads "pairings.json" from `directory`; without a folder the service keeps everything in memory.
    PairingService(std::string macName, std::string writeToken,
                   std::optional<std::filesystem::path> directory);
    PairingService(const PairingService&) = delete;
    PairingService& operator=(const PairingService&) = delete;

    const std::string& macName() const { return macName_; }
    // Handed out by the admin data-endpoint route, for scripts that post live data.
    const std::string& writeToken() const { return writeToken_; }

    // Told whenever a device's session ends (unpair, pairing again), so its live connections can go.
    void setOnSessionDropped(SessionDropped handler);

    // The token to show: the current one while now < its expiry, else a new one valid for 120 s.
    std::string currentPairingToken(double now);
    std::string rotatePairingToken(double now, double ttl);

    // A new session for the phone when the request carries the valid pairing token, which it uses up.
    // A mismatch leaves the token valid until it expires.
    kit::Result<kit::PairResponse, Refusal> pair(const kit::PairRequest& request, double now);

    bool isValidSession(std::string_view sessionToken) const;
    std::optional<kit::PairingRecord> record(std::string_view sessionToken) const;
    // Whether `mac` is the HMAC of `nonce` under the device's session token (either hex case).
    bool verifyChallenge(std::string_view deviceId, std::string_view mac, std::string_view nonce) const;
    // The session token that such a response proves, found in the same look-up as the check, or nothing
    // when it proves none.
    std::optional<std::string> sessionProvedBy(std::string_view deviceId, std::string_view mac,
                                               std::string_view nonce) const;
    // An empty token never matches, not even an empty write token.
    bool isWriteToken(std::string_view token) const;
    std::vector<kit::PairingRecord> records() const;  // oldest pairing first

    // False when the device is not paired or the file could not be written.
    bool rename(const std::string& deviceId, std::string name);
    // Forgets the device; false when it was not paired or the file could not be written.
    bool unpair(const std::string& deviceId);
    // Forgets the device that holds this session (the phone's own unpair), in one turn. Returns its
    // record; invalid when no device holds the session.
    kit::Result<kit::PairingRecord, Refusal> unpairSession(std::string_view sessionToken);

  private:
    struct PairingToken {
        std::string value;
        double expiresAt = 0;
    };
    // What a change may touch, kept so that a change whose save fails can be undone.
    struct Undo {
        std::optional<PairingToken> pairingToken;
        std::map<std::string, kit::PairingRecord> recordsByDevice;
        std::map<std::string, std::string> deviceBySessionDigest;
    };

    void load(const std::filesystem::path& file);
    std::string newPairingToken(double now, double ttl);
    void removeLocked(const std::string& deviceId);
    bool save() const;
    Undo keep() const;
    // Saves "pairings.json"; when that fails, restores `undo` and returns false.
    bool commit(Undo& undo);
    // `digest` is the session token's digest, made by the caller before taking the lock.
    const kit::PairingRecord* findSession(const std::string& digest) const;

    mutable std::mutex mutex_;
    const std::string macName_;
    const std::string writeToken_;
    std::optional<PairingToken> pairingToken_;
    std::map<std::string, kit::PairingRecord> recordsByDevice_;
    std::map<std::string, std::string> deviceBySessionDigest_;  // SHA-256 hex of the session token
    std::optional<std::filesystem::path> fileURL_;
    SessionDropped onSessionDropped_;
};

}  // namespace quorl::server
