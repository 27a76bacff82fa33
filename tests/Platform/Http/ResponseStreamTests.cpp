/*
 * Checks how a ResponseStream bounds its unsent backlog and how it ends: a write past the bound
 * returns false and closes the stream, close and finish both refuse later writes, and close tells
 * the onClose callback only once.
 */
#include "Platform/Http/ResponseStream.h"

#include <gtest/gtest.h>

namespace quorl::http {
namespace {

TEST(ResponseStream, backlogPastTheMessageBoundClosesTheStream) {
    auto stream = std::make_shared<ResponseStream>();
    for (int i = 0; i < 1'024; ++i) ASSERT_TRUE(stream->write("x")) << i;
    EXPECT_TRUE(stream->isOpen());
    EXPECT_FALSE(stream->write("x"));  // the 1,025th unsent chunk
    EXPECT_FALSE(stream->isOpen());
    EXPECT_FALSE(stream->write("x"));
}

TEST(ResponseStream, backlogPastTheByteBoundClosesTheStream) {
    auto stream = std::make_shared<ResponseStream>();
    const std::string mebibyte(1'048'576, 'b');
    // Eight full mebibytes, 8,388,608 bytes, are allowed; a single extra byte passes the bound.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(stream->write(mebibyte)) << i;
    EXPECT_TRUE(stream->isOpen());
    EXPECT_FALSE(stream->write("b"));
    EXPECT_FALSE(stream->isOpen());
}

TEST(ResponseStream, closingANeverSentStreamTellsItsOwnerOnce) {
    auto stream = std::make_shared<ResponseStream>();
    int closes = 0;
    stream->onClose([&] { ++closes; });
    EXPECT_TRUE(stream->write("a"));
    stream->close();
    stream->close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(stream->write("b"));
    // A callback set after the end still hears of it.
    int late = 0;
    // Registered after the close, the callback has already run by the time onClose returns.
    stream->onClose([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(ResponseStream, finishRefusesFurtherChunks) {
    auto stream = std::make_shared<ResponseStream>();
    EXPECT_TRUE(stream->write("last"));
    stream->finish();
    EXPECT_FALSE(stream->isOpen());
    EXPECT_FALSE(stream->write("late"));
}

}  // namespace
}  // namespace quorl::http
