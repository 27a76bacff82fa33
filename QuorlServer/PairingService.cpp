/*
 * Keeps the hub's pairings in two maps that must always agree: records by device id, and device
 * ids by the SHA-256 hex of each session token. Every change follows the same order: keep() copies
 * the token and both maps, the maps are edited, and commit() saves the file or puts the copy back.
 * The session-dropped callback runs only after a successful commit. The constructor loads the
 * file, if any, and sets aside a file it cannot use.
 */
#include "QuorlServer/PairingService.h"

#include <algorithm>
#include <ctime>

#include "Platform/Files/AtomicFile.h"
#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlKit/Protocol/QuorlProtocol.h"
#include "QuorlServer/Log.h"
#include "QuorlServer/StateFile.h"

namespace quorl::server {

namespace Crypto = kit::QuorlCrypto;
using files::AtomicFile;
using kit::PairingRecord;

namespace {

constexpr std::string_view kLogCategory = "pairing";

// Session lookups go through this digest as a map key, so a presented token is never compared with
// a stored one byte by byte.
std::string sessionDigest(std::string_view sessionToken) {
    return Crypto::sha256Hex(sessionToken);
}

}  // namespace

std::string PairingService::boundedDeviceName(std::string name) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Every byte that is not a UTF-8 continuation byte starts a character.
        const bool starts = (static_cast<unsigned char>(name[i]) & 0xC0) != 0x80;
        if (starts && ++characters > kMaxDeviceNameCharacters) {
            name.resize(i);
            break;
        }
    }
    return name;
}

PairingService::PairingService(std::string macName, std::string writeToken,
                               std::optional<std::filesystem::path> directory)
    : macName_(std::move(macName)), writeToken_(std::move(writeToken)) {
    if (directory) {
        // Without a folder, fileURL_ stays empty and save() reports success, so changes last only
        // as long as the process.
        fileURL_ = *directory / kFileName;
        load(*fileURL_);
    }
}

void PairingService::load(const std::filesystem::path& file) {
    auto bytes = StateFile::read(file, kMaxFileBytes);
    // A read that succeeds without any bytes ends loading quietly: no records, and nothing set
    // aside.
    if (bytes && !*bytes) return;
    std::string problem;
    if (!bytes) {
        problem = bytes.error();
    } else if (auto records = kit::decode<std::vector<PairingRecord>>(**bytes); !records) {
        problem = records.error().description();
    } else if (std::any_of(records->begin(), records->end(),
                           [](const PairingRecord& record) { return record.sessionToken.empty(); })) {
        // A session keyed by the empty text would let anyone authenticate a control channel.
        problem = "a record with an empty session token";
    } else {
        // A later record of the same device replaces the earlier one, session included: a session that
        // no record lists could never be revoked.
        for (auto& record : *records) {
            // Removing first also erases the earlier record's digest; assigning over the record
            // alone would leave that old session pointing at the device.
            removeLocked(record.deviceId);
            // Names from the file are bounded just as names from a phone are.
            record.deviceName = boundedDeviceName(std::move(record.deviceName));
            deviceBySessionDigest_[sessionDigest(record.sessionToken)] = record.deviceId;
            recordsByDevice_[record.deviceId] = std::move(record);
        }
        return;
    }
    // Any of the three problems ends up here with its own text, and the service continues with no
    // pairings.
    StateFile::setAside(file, static_cast<std::int64_t>(std::time(nullptr)), kLogCategory, problem,
                        "starting with no paired devices");
}

void PairingService::setOnSessionDropped(SessionDropped handler) {
    std::lock_guard lock(mutex_);
    onSessionDropped_ = std::move(handler);
}

std::string PairingService::currentPairingToken(double now) {
    std::lock_guard lock(mutex_);
    // The token is reused only while now is strictly before the expiry; at now == expiresAt a new
    // one is made.
    if (pairingToken_ && now < pairingToken_->expiresAt) return pairingToken_->value;
    return newPairingToken(now, kit::QuorlProtocol::pairingTokenTTLSeconds);
}

std::string PairingService::rotatePairingToken(double now, double ttl) {
    std::lock_guard lock(mutex_);
    return newPairingToken(now, ttl);
}

// Called with the lock held; it replaces any earlier token, expired or not.
std::string PairingService::newPairingToken(double now, double ttl) {
    pairingToken_ = PairingToken{Crypto::makeToken(kTokenBytes), now + ttl};
    return pairingToken_->value;
}

kit::Result<kit::PairResponse, PairingService::Refusal> PairingService::pair(const kit::PairRequest& request,
                                                                             double now) {
    std::lock_guard lock(mutex_);
    // Written as !(now < expiresAt) so that a NaN time is refused too.
    if (!pairingToken_ || !(now < pairingToken_->expiresAt)) return Refusal::invalid;
    if (!Crypto::constantTimeEquals(request.pairingToken, pairingToken_->value)) return Refusal::invalid;
    // The copy is taken before the token is used up, so a failed save makes the same token valid
    // again.
    Undo undo = keep();
    pairingToken_.reset();
    PairingRecord record{request.deviceId, boundedDeviceName(request.deviceName),
                         Crypto::makeToken(kTokenBytes), now};
    // Built before the record is moved into the map, while its session token can still be read.
    kit::PairResponse response{record.sessionToken, macName_};
    // A device that pairs again replaces its record, and its old session ends.
    std::optional<PairingRecord> previous;
    if (auto found = recordsByDevice_.find(record.deviceId); found != recordsByDevice_.end()) {
        previous = found->second;
        // The old digest goes at once, so the old session token stops passing isValidSession and
        // record().
        deviceBySessionDigest_.erase(sessionDigest(previous->sessionToken));
    }
    deviceBySessionDigest_[sessionDigest(record.sessionToken)] = record.deviceId;
    recordsByDevice_[record.deviceId] = std::move(record);
    // On failure the old record, the old digest and the token are back, and the callback is not
    // run.
    if (!commit(undo)) return Refusal::notStored;
    if (previous && onSessionDropped_) onSessionDropped_(previous->deviceId, previous->sessionToken);
    return response;
}

// The caller holds the lock; this returns nullptr when either map lacks the entry.
const PairingRecord* PairingService::findSession(const std::string& digest) const {
    auto device = deviceBySessionDigest_.find(digest);
    if (device == deviceBySessionDigest_.end()) return nullptr;
    auto record = recordsByDevice_.find(device->second);
    return record == recordsByDevice_.end() ? nullptr : &record->second;
}

bool PairingService::isValidSession(std::string_view sessionToken) const {
    // The digest is made before locking, which keeps the hashing outside the critical section.
    const std::string digest = sessionDigest(sessionToken);
    std::lock_guard lock(mutex_);
    return findSession(digest) != nullptr;
}

std::optional<PairingRecord> PairingService::record(std::string_view sessionToken) const {
    const std::string digest = sessionDigest(sessionToken);
    std::lock_guard lock(mutex_);
    const PairingRecord* record = findSession(digest);
    if (!record) return std::nullopt;
    // A copy is returned because the pointer into the map is only good while the lock is held.
    return *record;
}

bool PairingService::verifyChallenge(std::string_view deviceId, std::string_view mac,
                                     std::string_view nonce) const {
    return sessionProvedBy(deviceId, mac, nonce).has_value();
}

std::optional<std::string> PairingService::sessionProvedBy(std::string_view deviceId, std::string_view mac,
                                                           std::string_view nonce) const {
    std::lock_guard lock(mutex_);
    auto record = recordsByDevice_.find(std::string(deviceId));
    if (record == recordsByDevice_.end()) return std::nullopt;
    const std::string& sessionToken = record->second.sessionToken;
    // The expected response is made from the stored session token and this nonce, then checked
    // against the one the phone sent.
    if (!Crypto::verifyPinned(mac, Crypto::challengeResponse(sessionToken, nonce))) return std::nullopt;
    return sessionToken;
}

bool PairingService::isWriteToken(std::string_view token) const {
    if (token.empty() || writeToken_.empty()) return false;
    return Crypto::constantTimeEquals(token, writeToken_);
}

std::vector<PairingRecord> PairingService::records() const {
    std::lock_guard lock(mutex_);
    std::vector<PairingRecord> result;
    // The map yields device-id order, so pairings with equal times keep that order after the
    // stable sort.
    for (const auto& [deviceId, record] : recordsByDevice_) result.push_back(record);
    std::stable_sort(result.begin(), result.end(),
                     [](const PairingRecord& a, const PairingRecord& b) { return a.pairedAt < b.pairedAt; });
    return result;
}

bool PairingService::rename(const std::string& deviceId, std::string name) {
    std::lock_guard lock(mutex_);
    auto record = recordsByDevice_.find(deviceId);
    if (record == recordsByDevice_.end()) return false;
    Undo undo = keep();
    // When the save fails, commit restores the copy, and with it the old name.
    record->second.deviceName = boundedDeviceName(std::move(name));
    return commit(undo);
}

bool PairingService::unpair(const std::string& deviceId) {
    std::lock_guard lock(mutex_);
    auto record = recordsByDevice_.find(deviceId);
    if (record == recordsByDevice_.end()) return false;
    Undo undo = keep();
    // A copy, since removeLocked erases the record that the callback still needs.
    PairingRecord removed = record->second;
    removeLocked(deviceId);
    if (!commit(undo)) return false;
    if (onSessionDropped_) onSessionDropped_(removed.deviceId, removed.sessionToken);
    return true;
}

kit::Result<PairingRecord, PairingService::Refusal> PairingService::unpairSession(
    std::string_view sessionToken) {
    const std::string digest = sessionDigest(sessionToken);
    std::lock_guard lock(mutex_);
    const PairingRecord* found = findSession(digest);
    if (!found) return Refusal::invalid;
    Undo undo = keep();
    // found points into the map, so its record is copied before removeLocked erases it.
    PairingRecord removed = *found;
    removeLocked(removed.deviceId);
    if (!commit(undo)) return Refusal::notStored;
    if (onSessionDropped_) onSessionDropped_(removed.deviceId, removed.sessionToken);
    return removed;
}

void PairingService::removeLocked(const std::string& deviceId) {
    auto record = recordsByDevice_.find(deviceId);
    if (record == recordsByDevice_.end()) return;
    // The digest is erased first, while the record's token can still be read.
    deviceBySessionDigest_.erase(sessionDigest(record->second.sessionToken));
    recordsByDevice_.erase(record);
}

PairingService::Undo PairingService::keep() const {
    // Full copies of both maps, so every change costs time in proportion to the number of paired
    // devices.
    return {pairingToken_, recordsByDevice_, deviceBySessionDigest_};
}

bool PairingService::commit(Undo& undo) {
    if (save()) return true;
    // Moving the copies back restores the state from before the change in every field a change can
    // touch.
    pairingToken_ = std::move(undo.pairingToken);
    recordsByDevice_ = std::move(undo.recordsByDevice);
    deviceBySessionDigest_ = std::move(undo.deviceBySessionDigest);
    return false;
}

bool PairingService::save() const {
    if (!fileURL_) return true;
    std::vector<PairingRecord> records;
    // The file lists records in device-id order; records() sorts them by pairing time instead.
    for (const auto& [deviceId, record] : recordsByDevice_) records.push_back(record);
    auto bytes = kit::encode(records);
    if (!bytes) {
        Log::error(kLogCategory, "pairings.json not written: " + bytes.error().description());
        return false;
    }
    // The new content is written durably; any error code leaves the old file and a warning in the
    // log.
    if (auto error = AtomicFile::write(*fileURL_, *bytes, AtomicFile::Sync::durable)) {
        Log::warning(kLogCategory, "pairings.json not written: " + error.message());
        return false;
    }
    return true;
}

}  // namespace quorl::server
