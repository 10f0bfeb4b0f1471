// The request worker: the thread that takes its connections itself (its ConnectionIntake:
// the request queue, then the listening socket) and hands each to its RequestPipeline,
// which serves it with one request and one response.
#pragma once

#include <exception>
#include <string>

#include "common/Status.h"

struct WorkerContext;

// Longest an idle worker sleeps in its intake before it looks whether the server still
// serves.
inline constexpr int kIdleWaitMs = 1000;

// Thread entry of a worker: serves connections from context->intake until the server stops,
// then closes the intake (its handle of the listening socket) and marks its slot ended.
void RequestWorker(WorkerContext* context);

// Runs one request's stages (`stages()`) and returns what escaped them as a failure, so that
// it ends only that request: a std::exception of the standard library (bad_alloc and the
// like), the one place where the server catches one. The text is copied while the exception lives: what() points into the
// exception object, which dies with the handler.
template <typename Stages>
Status CatchRequestFailure(Stages&& stages) {
  try {
    stages();
  } catch (const std::exception& error) {
    return Status::Error(std::string(error.what()));
  }
  return Status::OK();
}
