// The request worker: takes its connections itself (ConnectionIntake: the request queue, then
// the listening socket) and serves each with one request and one response (receive, read,
// style, render, respond).
#pragma once

#include <exception>
#include <string>

#include "common/Status.h"

class Server;

// Bytes of request text taken with the single receive.
inline constexpr int kReceiveSize = 500;
// Longest URL text kept for the request log.
inline constexpr int kUrlMax = 200;
// Longest a connection may stay silent before its receive gives up; a client that connects
// and sends nothing must not hold a worker for ever.
inline constexpr int kReceiveWaitMs = 10000;

// Thread entry of worker threadNumber (1..THREAD): serves connections from its intake until
// the server stops.
void RequestWorker(Server* server, int threadNumber);

// Runs one request's stages (`stages()`) and returns what escaped them as a failure, so that
// it ends only that request: a text thrown by gr/ (its failed allocations), or a
// std::exception of the standard library (bad_alloc and the like), the one place where the
// server catches one. The text is copied while the exception lives: what() points into the
// exception object, which dies with the handler.
template <typename Stages>
Status CatchRequestFailure(Stages&& stages) {
  try {
    stages();
  } catch (const char* text) {
    return Status::Error(text);
  } catch (const std::exception& error) {
    return Status::Error(std::string(error.what()));
  }
  return Status::OK();
}
