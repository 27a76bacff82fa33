/*
 * Wraps OpenSSL for random bytes, tokens, SHA-256 hex digests, HMAC challenge responses and byte
 * comparisons of secrets. makeToken draws bytes through randomBytes and encodes them with
 * base64URLEncodedString. sha256Hex, certFingerprint and challengeResponse all end in hexString,
 * so every digest comes out as lower-case hex. The only state is the SHA-256 algorithm handle
 * cached inside sha256Hex.
 */
#include "QuorlKit/Crypto/QuorlCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <vector>

namespace quorl::kit::QuorlCrypto {

namespace {

// Reinterprets the bytes in place without a copy, so the view is valid only as long as the span's
// storage lives.
std::string_view asChars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), asciiLower);
    return result;
}

}  // namespace

void randomBytes(std::span<std::uint8_t> out) {
    // RAND_priv_bytes takes an int count: fill in chunks so that no count is ever cut short.
    constexpr std::size_t kChunk = 1 << 20;
    // With 1 MiB chunks, a buffer of 3 MiB plus one byte takes four calls, the last for a single
    // byte; an empty span makes no call at all.
    for (std::size_t offset = 0; offset < out.size(); offset += kChunk) {
        const std::size_t count = std::min(kChunk, out.size() - offset);
        if (RAND_priv_bytes(out.data() + offset, static_cast<int>(count)) != 1) {
            throw RandomSourceError("the system random source failed");
        }
    }
}

std::string makeToken(std::size_t byteCount) {
    std::vector<std::uint8_t> bytes(byteCount);
    randomBytes(bytes);
    std::string token = base64URLEncodedString(asChars(bytes));
    // Wipes the raw bytes before the vector frees them, so only the encoded token is left in
    // memory.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return token;
}

std::string base64URLEncodedString(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Rounds 4/3 of the length up: 32 bytes reserve (128+2)/3 = 43 characters, exactly what the
    // groups and the tail below produce.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    auto byteAt = [&](std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (byteAt(i) << 16) | (byteAt(i + 1) << 8) | byteAt(i + 2);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    // A tail of one byte yields two characters and a tail of two bytes yields three, with no
    // padding, so 32 bytes give ten full groups (40 characters) plus three.
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = byteAt(i) << 16;
        if (rest == 2) group |= byteAt(i + 1) << 8;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        if (rest == 2) out += kAlphabet[(group >> 6) & 63];
    }
    return out;
}

std::string hexString(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // High nibble first: byte 0xAB becomes "a" then "b".
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

std::string sha256Hex(std::string_view bytes) {
    // Fetched once for the process (and never freed): SHA256() would look the algorithm up again, under
    // a lock, on every call, and the hub hashes a session token on every request.
    static const EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    // If the fetch or the digest fails, the one-shot SHA256 computes the same digest by the slower
    // path.
    if (!kSha256 || EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, kSha256, nullptr) != 1) {
        SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    }
    return hexString(asChars(digest));
}

std::string certFingerprint(std::string_view der) {
    return sha256Hex(der);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Two empty views are equal without passing their data pointers to CRYPTO_memcmp.
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool verifyPinned(std::string_view actual, std::string_view expected) {
    // Only ASCII A–Z are folded; all other bytes compare as they are.
    return constantTimeEquals(lowered(actual), lowered(expected));
}

std::string challengeResponse(std::string_view sessionToken, std::string_view nonce) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    // OpenSSL refuses a null key pointer even for an empty key (an empty string_view may have one).
    static const unsigned char kNoKey = 0;
    const void* key = sessionToken.empty() ? &kNoKey : static_cast<const void*>(sessionToken.data());
    const auto* message = nonce.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(nonce.data());
    // The length check comes first, so the cast to int below never truncates a key longer than
    // INT_MAX.
    if (sessionToken.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !HMAC(EVP_sha256(), key, static_cast<int>(sessionToken.size()), message, nonce.size(), mac.data(),
              &length) ||
        length != SHA256_DIGEST_LENGTH) {
        // Never hand out a short or empty MAC: an empty expected value would match an empty response.
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    // length is 32 here, so the result is 64 hex digits.
    return hexString(asChars(std::span<const std::uint8_t>(mac.data(), length)));
}

}  // namespace quorl::kit::QuorlCrypto
