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
// bytes; stops at the client's end of input or an error.
void DiscardInput(TCPSocket* socket, int waitMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  char scrap[kScrapSize];
  for (int dropped = 0; dropped < kDiscardMax;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (socket->WaitReadable(left > 0 ? left : 0) <= 0) return;
    int n = socket->Recv(scrap, sizeof scrap, MSG_DONTWAIT);
    if (n <= 0) return;
    dropped += n;
  }
}

}  // namespace

void DiscardPendingInput(TCPSocket* socket) {
  socket->SetThrowOnError(0);
  DiscardInput(socket, 0);
  socket->SetThrowOnError(1);
}

void CloseAfterResponse(std::unique_ptr<TCPSocket> socket, LingeringCloser* closer) {
  socket->SetThrowOnError(0);
  shutdown(socket->Handle(), SHUT_WR);
  if (closer != nullptr && closer->Add(&socket)) return;
  DiscardInput(socket.get(), kLingerMs);
}
