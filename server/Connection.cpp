// Taking requests off connections and letting connections go.

#include "server/Connection.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include "net/TCPSocket.h"
#include "server/LingeringCloser.h"

namespace {

constexpr int kScrapSize = 1024;

// Drops readable input for at most waitMs (0: only what is here now) and kDiscardMax
// bytes; stops at the client's end of input or an error. Returns the bytes dropped.
int DiscardInput(TCPSocket* socket, int waitMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  char scrap[kScrapSize];
  int dropped = 0;
  while (dropped < kDiscardMax) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (socket->WaitReadable(left > 0 ? left : 0) <= 0) break;
    int n = socket->Recv(scrap, sizeof scrap, MSG_DONTWAIT);
    if (n <= 0) break;
    dropped += n;
  }
  return dropped;
}

}  // namespace

int DiscardPendingInput(TCPSocket* socket) { return DiscardInput(socket, 0); }

int ReceiveArrived(TCPSocket* socket, char* buffer, int size) {
  return socket->Recv(buffer, size, MSG_DONTWAIT);
}

bool EndsWithEmptyLine(const char* text, int length) {
  if (length >= 2 && text[length - 1] == '\n' && text[length - 2] == '\n') return true;
  return length >= 3 && text[length - 1] == '\n' && text[length - 2] == '\r' &&
         text[length - 3] == '\n';
}

void CloseAfterResponse(std::unique_ptr<TCPSocket> socket, LingeringCloser* closer) {
  // A failed shutdown (the client has reset the connection) leaves the same work: drop
  // what is readable and close.
  shutdown(socket->Handle(), SHUT_WR);
  if (closer != nullptr && closer->Add(&socket)) return;
  DiscardInput(socket.get(), kLingerMs);
}
