/*
 * Checks the Base64 codec both ways against fixed vectors, and checks that decoding refuses
 * malformed text by returning a value that tests false.
 */
#include "QuorlServer/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace quorl::server;

namespace {

TEST(Base64, standardAlphabetWithPadding) {
    // RFC 4648 section 10.
    std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\x00", 3), "+/8A"},
    };
    // Each pair is checked in both directions, and streaming `text` names the input whose decoding
    // failed.
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Base64::encode(bytes), text);
        EXPECT_EQ(Base64::decode(text), bytes) << text;
    }
}

TEST(Base64, decodingIsStrict) {
    // These inputs cover missing padding, whitespace anywhere, padding in the middle or in excess,
    // the URL-safe alphabet and a stray symbol.
    for (const char* text :
         {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm9v YmFy", "Zm9v YmF", "Zm9\nYmFy", "Zm9vYmF\t", "Zm9v\r\nYmFy",
          "Zg==Zg==", "Z===", "====", "-_8A", "Zm9*", "Zm=v"}) {
        EXPECT_FALSE(Base64::decode(text)) << text;
    }
}

}  // namespace
