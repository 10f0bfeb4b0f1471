// The request worker: takes its connections itself (ConnectionIntake: the request queue, then
// the listening socket) and serves each with one request and one response (receive, read,
// style, render, respond).
#pragma once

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
