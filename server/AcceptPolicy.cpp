// The workers' accept: what a failed accept means, and the lines and beep of an accepted one.

#include "server/AcceptPolicy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/Verbose.h"
#include "net/TCPSocket.h"
#include "platform/Console.h"
#include "platform/ServerThread.h"
#include "server/StopRequest.h"

namespace {

// Failures of accept that concern only the connection being taken (it was reset or
// aborted, a signal came in) or a passing shortage of resources: the server goes on.
bool IsPassingAcceptError(int error) {
  switch (error) {
    case EINTR: case EAGAIN: case ECONNABORTED: case EPROTO: case EPERM:
    case ENETDOWN: case ENETUNREACH: case EHOSTDOWN: case EHOSTUNREACH: case ENONET:
    case ENOPROTOOPT: case EOPNOTSUPP: case ETIMEDOUT:
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
      return true;
    default:
      return false;
  }
}

bool IsResourceShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// A connection that could not be taken: pause on a shortage so the worker does not spin.
void SkipConnection(const char* text, int error) {
  if (verbose) fprintf(stderr, "Main - %s: %s\n", text, strerror(error));
  if (IsResourceShortage(error)) SleepMs(kResourcePauseMs);
}

}  // namespace

// The object to accept into is kept from a call that took nothing to the next, so a worker
// that finds no connection pending neither makes nor closes one.
AcceptOutcome AcceptPending(TCPSocket* listener, std::unique_ptr<TCPSocket>* client,
                            const AcceptPolicy& policy) {
  if (*client == nullptr) *client = std::make_unique<TCPSocket>(TCPSocket::ForAccept{});
  TCPSocket* taken = client->get();
  if (listener->Accept(*taken) < 0) {
    const int error = taken->LastError();
    if (error == EAGAIN || error == EWOULDBLOCK) return AcceptOutcome::kNonePending;
    if (!IsPassingAcceptError(error)) {
      if (policy.stop != nullptr) policy.stop->ListenerFailed(error);
      return AcceptOutcome::kListenerFailed;
    }
    SkipConnection("Accept()", error);
    return AcceptOutcome::kSkipped;
  }
  if (verbose) {
    char address[kAddressTextSize];
    fprintf(stderr, "Main - Received request from %s\n", taken->PeerAddress(address));
  }
  if (policy.beep) Beep(kBeepHertz, kBeepMs);
  return AcceptOutcome::kAccepted;
}
