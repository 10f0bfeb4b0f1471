// AcceptPolicy: how a worker takes one pending connection off the shared listening socket,
// and what goes with it: the verbose line and the beep of an accepted connection, the pause
// after a failure that only skips a connection, and the stop request when the listening
// socket itself fails.
#pragma once

#include <memory>

class StopRequest;
class TCPSocket;

// What the server asks of every accept; shared by the workers' intakes, outliving them.
struct AcceptPolicy {
  bool beep = false;            // BEEP: a beep for every accepted connection
  StopRequest* stop = nullptr;  // told when the listening socket fails (null: nobody)
};

// What taking one pending connection off the listening socket gave.
enum class AcceptOutcome {
  kAccepted,        // a connection
  kNonePending,     // nothing was waiting
  kSkipped,         // the one waiting could not be taken; the listening socket is fine
  kListenerFailed,  // the listening socket itself has failed (the stop has been asked for)
};

// Pitch and length of the beep for an accepted connection and for the shutdown.
inline constexpr int kBeepHertz = 1000;
inline constexpr int kBeepMs = 250;

// After a connection could not be taken for want of resources (descriptors, memory), the
// worker pauses this long before it tries again, so that it does not spin.
inline constexpr int kResourcePauseMs = 100;

// Takes one pending connection off `listener` (a worker's handle of the non-blocking
// listening socket) without waiting, into *client: the object to accept into (made when
// null), kept for the next call when nothing was taken. An accepted connection gets the
// verbose line "Main - Received request from <address>" and, with policy.beep, the beep. A
// failure that concerns only the connection being taken, or a passing shortage, skips it
// (verbose: "Main - Accept(): <error>"; a shortage pauses kResourcePauseMs); any other
// failure is the listening socket's, reported to policy.stop.
AcceptOutcome AcceptPending(TCPSocket* listener, std::unique_ptr<TCPSocket>* client,
                            const AcceptPolicy& policy);
