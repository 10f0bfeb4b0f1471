// The request worker.

#include "server/RequestWorker.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "common/Verbose.h"
#include "image/ServerParts.h"
#include "log/LogFile.h"
#include "server/ConnectionIntake.h"
#include "server/RequestPipeline.h"
#include "server/ThreadContext.h"

namespace {

// Hands the connection to the pipeline. A failure that escapes the stages (see
// CatchRequestFailure) ends only this request: its connection has been closed unanswered,
// and the failure goes to the error log; the worker goes on with the next connection.
void ServeConnection(RequestPipeline* pipeline, ErrorLog* errors, Arrival arrival) {
  const Status served = CatchRequestFailure([&] { pipeline->Serve(std::move(arrival)); });
  if (served.ok()) return;
  const int number = pipeline->ThreadNumber();
  const char* failure = served.message().c_str();
  if (verbose) fprintf(stderr, "Thread %2d: Request failed - %s\n", number, failure);
  errors->Report(number, __LINE__, SourceFileName(__FILE__), failure);
}

}  // namespace

void RequestWorker(WorkerContext* context) {
  const ThreadSlot& slot = context->slot;
  // On the heap: the pipeline's records are larger than the stack a thread is promised.
  auto pipeline = std::make_unique<RequestPipeline>(slot.number, context->parts,
                                                    context->requestLog, context->closer);
  if (verbose) fprintf(stderr, "Thread %2d: Started\n", slot.number);
  std::unique_ptr<ConnectionIntake> intake = std::move(context->intake);
  slot.Set(kThreadRunning);

  while (intake != nullptr && slot.Running()) {
    Arrival next;
    if (!intake->Next(kIdleWaitMs, pipeline->ReceiveBuffer(), kReceiveSize, &next)) continue;
    // The server is stopping: the connection is not served, only closed.
    if (!slot.Running()) break;
    ServeConnection(pipeline.get(), context->parts->errorLog, std::move(next));
  }

  if (verbose) fprintf(stderr, "Thread %2d: Ended\n", slot.number);
  intake.reset();  // closes the worker's handle of the listening socket
  pipeline.reset();
  slot.Set(kThreadEnded);
}
