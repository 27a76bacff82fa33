// Tokens, digests and comparisons of secrets. Stateless and reentrant; every random byte comes from
// the system's CSPRNG (a failure of the random source throws, never falls back to anything weaker).
// Comparisons of secrets take time that depends only on the byte lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorl::kit::QuorlCrypto {

struct RandomSourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// `byteCount` random bytes as base64url without padding (32 bytes give 43 characters).
// Throws RandomSourceError when the system cannot supply randomness.
std::string makeToken(std::size_t byteCount);

// Fills `out` from the system's CSPRNG; throws RandomSourceError on failure.
void randomBytes(std::span<std::uint8_t> out);

// SHA-256 of the bytes, 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

// The fingerprint of a certificate: sha256Hex of its DER bytes.
std::string certFingerprint(std::string_view der);

// Whether the two strings' bytes are identical. Only a difference in length ends early.
bool constantTimeEquals(std::string_view a, std::string_view b);

// constantTimeEquals after lower-casing both sides (hex fingerprints and MACs in either case match).
bool verifyPinned(std::string_view actual, std::string_view expected);

// HMAC-SHA256 of the nonce keyed by the session token, 64 lower-case hex digits. Throws
// std::runtime_error if OpenSSL fails (never returns a short or empty MAC).
std::string challengeResponse(std::string_view sessionToken, std::string_view nonce);

// Standard base64 with "+" -> "-", "/" -> "_" and no "=".
std::string base64URLEncodedString(std::string_view bytes);

// Two lower-case hex digits per byte, no separators.
std::string hexString(std::string_view bytes);

}  // namespace quorl::kit::QuorlCrypto
