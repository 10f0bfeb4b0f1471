// The worker's connection handling on real loopback connections: a response gathered in the
// response buffer goes out byte for byte in one segment together with the end of the
// stream; the lingering close, inline and on the closing thread, never loses a response and
// closes every connection in time; the first receive tells a request that has already
// arrived from none.
#include "server/Connection.h"

// The kernel's tcp_info (with the segment counters), not glibc's shorter copy.
#include <linux/tcp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "gr/GRImage.h"
#include "gr/MemoryGRIO.h"
#include "net/HttpOutput.h"
#include "net/ResponseBuffer.h"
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
  auto image = std::make_unique<GRImage>();
  EXPECT_TRUE(image->Allocate(72, 20).ok());
  for (int i = 0; i < 16; ++i) image->AllocateColor(i * 16, 255 - i * 16, (i * 40) & 0xFF);
  for (int x = 0; x < 72; ++x) {
    for (int y = 0; y < 20; ++y) image->SetPixel(x, y, (x / 12 * 3 + y / 4 + x % 3) % 16);
  }
  image->SetTransparent(5);
  image->SetInterlace(1);
  return image;
}

// The connection's segment counters so far.
tcp_info SegmentCounts(int handle) {
  tcp_info info{};
  socklen_t length = sizeof info;
  EXPECT_EQ(getsockopt(handle, IPPROTO_TCP, TCP_INFO, &info, &length), 0);
  return info;
}

// Sends the GIF header and the picture through a response buffer, as a worker does.
void SendPicture(TCPSocket* socket, const GRImage& image) {
  ResponseBuffer buffer;
  buffer.Begin(socket);
  const std::string header = GIFHeader();
  buffer.Append(header.data(), header.size());
  image.WriteGIF(buffer);
  buffer.Finish();
  EXPECT_FALSE(buffer.Failed());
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

// The response waits in the socket for the end of the stream and leaves with it: one
// segment in all.
TEST(ResponseBuffer, TheWholeResponseAndTheEndLeaveInOneSegment) {
  std::unique_ptr<GRImage> image = CounterPicture();
  Loopback link;
  const unsigned segmentsBefore = SegmentCounts(link.server->Handle()).tcpi_segs_out;
  SendPicture(link.server.get(), *image);
  ASSERT_EQ(shutdown(link.server->Handle(), SHUT_WR), 0);
  const tcp_info after = SegmentCounts(link.server->Handle());
  EXPECT_EQ(after.tcpi_data_segs_out, 1u);
  EXPECT_EQ(after.tcpi_segs_out - segmentsBefore, 1u);
  EXPECT_EQ(link.ServerOutput(), Expected(*image));
}

// The whole way a worker lets a connection go, inline and through the closing
// thread: the client gets the complete response and the end of the stream.
TEST(CloseAfterResponse, DeliversTheResponseAndClosesWhenTheClientHasRead) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "closing thread" : "inline");
    LingeringCloser closer(kLingerMs, kDiscardMax);
    if (threaded) {
      ASSERT_TRUE(closer.Start().ok());
    }
    std::unique_ptr<GRImage> image = CounterPicture();
    Loopback link;
    SendPicture(link.server.get(), *image);
    ReadingClient client(link);
    CloseAfterResponse(std::move(link.server), threaded ? &closer : nullptr);
    client.Join();
    EXPECT_TRUE(client.closed);
    EXPECT_EQ(client.data, Expected(*image));
  }
}

// Waits (at most a second) until the server side of the link is readable.
bool WaitReadable(const Loopback& link) {
  pollfd entry{link.server->Handle(), POLLIN, 0};
  return poll(&entry, 1, 1000) == 1;
}

// The first receive of a connection: a silent client has nothing yet (EAGAIN, so the
// connection goes to the waiter); a request is taken whole; the client's end of input is 0.
TEST(ReceiveArrived, TellsSilenceFromARequestOrTheEnd) {
  char buffer[64];
  Loopback silent;
  EXPECT_EQ(ReceiveArrived(silent.server.get(), buffer, sizeof buffer), -1);
  EXPECT_TRUE(silent.server->LastError() == EAGAIN || silent.server->LastError() == EWOULDBLOCK);

  Loopback sending;
  const std::string request = "GET /VISITS HTTP/1.0\r\n\r\n";
  ASSERT_EQ(send(sending.client, request.data(), request.size(), 0),
            static_cast<ssize_t>(request.size()));
  ASSERT_TRUE(WaitReadable(sending));
  ASSERT_EQ(ReceiveArrived(sending.server.get(), buffer, sizeof buffer),
            static_cast<int>(request.size()));
  EXPECT_EQ(std::string(buffer, request.size()), request);

  Loopback closing;
  closing.CloseClient();
  ASSERT_TRUE(WaitReadable(closing));
  EXPECT_EQ(ReceiveArrived(closing.server.get(), buffer, sizeof buffer), 0);
}

}  // namespace
