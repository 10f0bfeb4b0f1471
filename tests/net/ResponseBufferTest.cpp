// ResponseBuffer on real connections: the bytes arrive in order and whole, a response larger
// than the buffer leaves in buffer-sized sends, and a failed send is counted exactly.
#include "net/ResponseBuffer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "gr/GRImage.h"
#include "gr/MemoryGRIO.h"
#include "net/TCPSocket.h"
#include "tests/net/Loopback.h"

namespace {

using nettest::Loopback;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(ResponseBuffer, MixedWritesArriveInOrderAndAreCounted) {
  Loopback link;
  ResponseBuffer buffer;
  buffer.Begin(link.server.get());
  buffer.Append("GIF", 3);
  buffer.PutBYTE(0x1FF);   // the low 8 bits
  buffer.PutWORD(0x12345);  // the low 16 bits, low byte first
  buffer.PutWORD(-1);
  const unsigned char data[] = {1, 2, 3};
  buffer.PutNUM(data, 3);
  buffer.PutNUM(data, 0);
  buffer.Flush();                     // the encoder's flush keeps the response whole
  EXPECT_EQ(buffer.SentBytes(), 0u);  // nothing leaves before the end
  buffer.Finish();
  EXPECT_EQ(buffer.SentBytes(), 11u);
  EXPECT_FALSE(buffer.Failed());
  EXPECT_EQ(link.ServerOutput(), "GIF" + Bytes({0xFF, 0x45, 0x23, 0xFF, 0xFF, 1, 2, 3}));
}

TEST(ResponseBuffer, AnImageLargerThanTheBufferArrivesWhole) {
  GRImage image;
  ASSERT_TRUE(image.Allocate(300, 200).ok());
  for (int i = 0; i < 256; ++i) image.AllocateColor(i, 255 - i, (i * 7) & 0xFF);
  for (int x = 0; x < 300; ++x) {
    for (int y = 0; y < 200; ++y) image.SetPixel(x, y, (x * 31 + y * 17 + x * y) % 256);
  }
  MemoryGRIO expected;
  image.WriteGIF(expected);
  ASSERT_GT(expected.Size(), 1000u);

  Loopback link;
  ResponseBuffer buffer(100);  // far smaller than the image
  buffer.Begin(link.server.get());
  image.WriteGIF(buffer);
  buffer.Finish();
  EXPECT_EQ(buffer.SentBytes(), expected.Size());
  EXPECT_EQ(link.ServerOutput(),
            std::string(expected.Bytes().begin(), expected.Bytes().end()));
}

TEST(ResponseBuffer, AFailedSendDropsTheRestAndCountsWhatLeft) {
  Loopback link;
  ResponseBuffer buffer(4);
  buffer.Begin(link.server.get());
  buffer.Append("abcd", 4);
  buffer.Append("e", 1);  // the full buffer goes out first
  EXPECT_EQ(buffer.SentBytes(), 4u);
  ASSERT_EQ(shutdown(link.server->Handle(), SHUT_WR), 0);
  buffer.Append("fghij", 5);
  buffer.Finish();
  EXPECT_TRUE(buffer.Failed());
  EXPECT_EQ(buffer.SentBytes(), 4u);
  EXPECT_EQ(link.ServerOutput(), "abcd");
}

TEST(ResponseBuffer, BeginForgetsTheLastResponse) {
  Loopback first;
  ResponseBuffer buffer;
  buffer.Begin(first.server.get());
  buffer.Append("one", 3);
  Loopback second;
  buffer.Begin(second.server.get());  // "one" was never flushed: it is dropped
  buffer.Append("two", 3);
  buffer.Finish();
  EXPECT_EQ(buffer.SentBytes(), 3u);
  EXPECT_EQ(second.ServerOutput(), "two");
  EXPECT_EQ(first.ServerOutput(), "");
}

}  // namespace
