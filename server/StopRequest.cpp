#include "server/StopRequest.h"

void StopRequest::Request(int status) {
  int none = -1;
  status_.compare_exchange_strong(none, status);
}

// The error is kept before the stop is asked for: the main thread, seeing the stop, finds
// the error and reports the listening socket's failure rather than a plain stop.
void StopRequest::ListenerFailed(int error) {
  int none = 0;
  listenError_.compare_exchange_strong(none, error);
  Request(kExitSocket);
}
