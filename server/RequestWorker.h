// The request worker: takes accepted connections from the request queue and serves each
// with one request and one response (read, style, render, send, log, close).
#pragma once

struct RequestContext;
class GRImage;

// Bytes of request text taken with the single receive.
inline constexpr int kReceiveSize = 500;
// Longest URL text kept for the request log.
inline constexpr int kUrlMax = 200;
// Longest a connection may stay silent before its receive gives up; a client that connects
// and sends nothing must not hold a worker for ever.
inline constexpr int kReceiveWaitMs = 10000;

// Thread entry of worker threadNumber (1..THREAD): serves connections from the request
// queue until the server stops.
void RequestWorker(int threadNumber);

// Sends image (may be null) as the response on ctx->socket: the GIF header and the image,
// then the request-log line (status 200, bytes of the image handed to the socket). Deletes
// the image, lets the connection go (CloseAfterResponse with the process-wide closer: the
// socket is closed and deleted, now or once the client has closed) and clears ctx->socket. With a null image (the response, if any, has been written by the
// renderer) the connection is only let go, without a log line.
void SendGIF(RequestContext* ctx, GRImage* image);
