// The worker's connection handling on real loopback connections: a corked response goes out
// byte for byte as sent, in one segment at its end; the lingering close, inline and on the
// closing thread, never loses a response and closes every connection in time.
#include "server/Connection.h"

// The kernel's tcp_info (with the segment counters), not glibc's shorter copy.
#include <linux/tcp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "gr/GRImage.h"
#include "gr/MemoryGRIO.h"
#include "net/HttpOutput.h"
#include "net/SocketGRIO.h"
#include "net/TCPSocket.h"
#include "server/LingeringCloser.h"
#include "tests/net/Loopback.h"

namespace {

using nettest::Loopback;
using nettest::ReadUntilClosed;

constexpr char kGIFHeader[] = "HTTP/1.0 200 OK\nContent-type: image/gif\n\n";

// A counter-like picture: six cells of 12 x 20 pixels in 16 colours, interlaced, with a
// transparent colour, as the composer makes them.
std::unique_ptr<GRImage> CounterPicture() {
  auto image = std::make_unique<GRImage>(72, 20);
  for (int i = 0; i < 16; ++i) image->AllocateColor(i * 16, 255 - i * 16, (i * 40) & 0xFF);
  for (int x = 0; x < 72; ++x) {
    for (int y = 0; y < 20; ++y) image->SetPixel(x, y, (x / 12 * 3 + y / 4 + x % 3) % 16);
  }
  image->SetTransparent(5);
  image->SetInterlace(1);
  return image;
}

// Passes every write on to a SocketGRIO and counts the calls: each is one send.
class CountingSink : public GRIO {
 public:
  explicit CountingSink(TCPSocket* socket) : out(socket) {}
  void PutBYTE(int b) override { ++calls, out.PutBYTE(b); }
  void PutWORD(int w) override { ++calls, out.PutWORD(w); }
  void PutNUM(const unsigned char* data, int n) override { ++calls, out.PutNUM(data, n); }
  void Flush() override { out.Flush(); }
  SocketGRIO out;
  int calls = 0;
};

// Data segments the connection has sent so far.
unsigned DataSegmentsSent(int handle) {
  tcp_info info{};
  socklen_t length = sizeof info;
  EXPECT_EQ(getsockopt(handle, IPPROTO_TCP, TCP_INFO, &info, &length), 0);
  return info.tcpi_data_segs_out;
}

// What the server sends for the picture: the GIF header's two sends, then the encoder's.
struct Sent {
  int sends = 0;
  unsigned segmentsBeforeEnd = 0;
};

Sent SendPicture(TCPSocket* socket, const GRImage& image) {
  Sent sent;
  SendGIFHeader(socket);
  CountingSink sink(socket);
  image.WriteGIF(sink);
  sent.sends = 2 + sink.calls;
  sent.segmentsBeforeEnd = DataSegmentsSent(socket->Handle());
  return sent;
}

std::string Expected(const GRImage& image) {
  MemoryGRIO memory;
  image.WriteGIF(memory);
  return kGIFHeader + std::string(memory.Bytes().begin(), memory.Bytes().end());
}

// A client on its own thread that reads the whole response, then closes its socket (taken
// over from the link), as a browser does.
class ReadingClient {
 public:
  explicit ReadingClient(Loopback& link)
      : thread_([this, fd = link.client] {
          data = ReadUntilClosed(fd, &closed);
          close(fd);
        }) {
    link.client = -1;
  }
  ~ReadingClient() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  std::string data;
  bool closed = false;

 private:
  std::thread thread_;
};

TEST(CorkedResponse, GoesOutByteForByteInOneSegmentAtItsEnd) {
  std::unique_ptr<GRImage> image = CounterPicture();
  Loopback link;
  CorkConnection(link.server.get());
  Sent sent = SendPicture(link.server.get(), *image);
  // The cork has held back every one of the many small sends (the 200 ms limit of a cork
  // lies far beyond this test's few sends).
  EXPECT_GT(sent.sends, 50);
  EXPECT_EQ(sent.segmentsBeforeEnd, 0u);

  ReadingClient client(link);
  int handle = link.server->Handle();
  shutdown(handle, SHUT_WR);  // what CloseAfterResponse does first
  client.Join();
  EXPECT_TRUE(client.closed);
  EXPECT_EQ(client.data, Expected(*image));
  EXPECT_EQ(DataSegmentsSent(handle), 1u);
}

// Without the cork each send leaves as a segment of its own on a loopback connection: the
// check above tells the two apart.
TEST(CorkedResponse, UncorkedEachSendIsASegment) {
  std::unique_ptr<GRImage> image = CounterPicture();
  Loopback link;
  Sent sent = SendPicture(link.server.get(), *image);
  EXPECT_GT(sent.segmentsBeforeEnd, 10u);
  EXPECT_EQ(link.ServerOutput(), Expected(*image));
}

// The whole way a worker lets a corked connection go, inline and through the closing
// thread: the client gets the complete response and the end of the stream.
TEST(CloseAfterResponse, DeliversTheCorkedResponseAndClosesWhenTheClientHasRead) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "closing thread" : "inline");
    LingeringCloser closer(kLingerMs, kDiscardMax);
    if (threaded) {
      ASSERT_TRUE(closer.Start());
    }
    std::unique_ptr<GRImage> image = CounterPicture();
    Loopback link;
    CorkConnection(link.server.get());
    SendPicture(link.server.get(), *image);
    ReadingClient client(link);
    CloseAfterResponse(link.server.release(), threaded ? &closer : nullptr);
    client.Join();
    EXPECT_TRUE(client.closed);
    EXPECT_EQ(client.data, Expected(*image));
  }
}

}  // namespace
