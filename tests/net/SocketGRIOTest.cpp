// SocketGRIO: the bytes it puts on a real connection and the count it keeps.
#include "net/SocketGRIO.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "gr/GRImage.h"
#include "gr/MemoryGRIO.h"
#include "net/HttpOutput.h"
#include "net/TCPSocket.h"
#include "tests/net/Loopback.h"

namespace {

using nettest::Loopback;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(SocketGRIO, PutWORDSendsTheLow16BitsLowByteFirst) {
  struct {
    int value;
    std::string wire;
  } const cases[] = {
      {0x1234, Bytes({0x34, 0x12})},
      {0x12345, Bytes({0x45, 0x23})},
      {0, Bytes({0x00, 0x00})},
      {-1, Bytes({0xFF, 0xFF})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Loopback link;
    SocketGRIO sink(link.server.get());
    sink.PutWORD(c.value);
    EXPECT_EQ(sink.ByteCount(), 2);
    EXPECT_EQ(link.ServerOutput(), c.wire);
  }
}

TEST(SocketGRIO, MixedWritesArriveInOrderAndAreCounted) {
  Loopback link;
  SocketGRIO sink(link.server.get());
  EXPECT_EQ(sink.ByteCount(), 0);
  const unsigned char run[] = {'G', 'I', 'F', 0x00, '8', '9', 'a'};
  sink.PutBYTE(0x1FF);  // only the low 8 bits
  sink.PutNUM(run, sizeof run);
  sink.Flush();  // in the middle of the output: changes nothing on the wire
  sink.PutNUM(run, 0);
  sink.PutWORD(0x0A0B);
  sink.PutBYTE(0x3B);
  EXPECT_EQ(sink.ByteCount(), 1 + 7 + 2 + 1);
  EXPECT_EQ(link.ServerOutput(),
            Bytes({0xFF, 'G', 'I', 'F', 0x00, '8', '9', 'a', 0x0B, 0x0A, 0x3B}));
}

TEST(SocketGRIO, FailedSendThrowsBeforeTheCountChanges) {
  Loopback link;
  SocketGRIO sink(link.server.get());
  sink.PutWORD(0x4947);
  link.server->Close();
  const unsigned char run[] = {1, 2, 3};
  int calls = 0;
  for (auto put : {+[](SocketGRIO& s, const unsigned char*) { s.PutBYTE(1); },
                   +[](SocketGRIO& s, const unsigned char*) { s.PutWORD(1); },
                   +[](SocketGRIO& s, const unsigned char* r) { s.PutNUM(r, 3); }}) {
    SCOPED_TRACE(calls++);
    const char* thrown = nullptr;
    try {
      put(sink, run);
    } catch (const char* text) {
      thrown = text;
    }
    ASSERT_NE(thrown, nullptr);
    EXPECT_STREQ(thrown, "Send()");
    EXPECT_EQ(sink.ByteCount(), 2);
  }
}

// A GIF response as the server sends one: the header, then the image encoded straight
// onto the connection. It must be byte for byte what the encoder writes into memory.
TEST(SocketGRIO, StreamedGIFEqualsTheEncodedImageWithTheHeaderInFront) {
  GRImage image(97, 41);
  for (int c = 0; c < 13; ++c) image.AllocateColor(c * 19, 255 - c * 17, (c * 53) % 256);
  for (int x = 0; x < image.width; ++x) {
    for (int y = 0; y < image.height; ++y) image.SetPixel(x, y, (x * 7 + y * y + x * y / 5) % 13);
  }
  image.SetTransparent(4);
  image.SetInterlace(1);
  image.AddComment("streamed");

  MemoryGRIO memory;
  image.WriteGIF(memory);
  std::string expected(reinterpret_cast<const char*>(memory.Bytes().data()), memory.Size());
  ASSERT_GT(expected.size(), 1000u);
  ASSERT_EQ(expected.back(), ';');  // the trailer

  Loopback link;
  // The reader runs beside the writer so that a full socket buffer can never stall the test.
  std::string received;
  bool closed = false;
  std::thread reader([&] { received = nettest::ReadUntilClosed(link.client, &closed); });
  SocketGRIO sink(link.server.get());
  SendGIFHeader(link.server.get());
  image.WriteGIF(sink);
  link.server->Close();
  reader.join();

  EXPECT_TRUE(closed);
  EXPECT_EQ(sink.ByteCount(), static_cast<int>(expected.size()));
  const std::string header = "HTTP/1.0 200 OK\nContent-type: image/gif\n\n";
  ASSERT_EQ(received.size(), header.size() + expected.size());
  EXPECT_EQ(received.substr(0, header.size()), header);
  EXPECT_EQ(received.substr(header.size(), 6), "GIF89a");
  EXPECT_TRUE(received.substr(header.size()) == expected) << "the streamed GIF differs";
}

}  // namespace
