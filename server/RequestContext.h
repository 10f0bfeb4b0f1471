// RequestContext: the record that carries one request through style building, the mode
// renderers, the authorization check and sending. It owns nothing.
#pragma once

class ErrorLog;
class RequestLog;
class RepeatVisitTable;
class ServerInfo;
class TCPSocket;
struct GIFStyle;
struct RequestInfo;

// One per worker, on the worker's stack, refilled for every request.
struct RequestContext {
  int threadNumber;         // the worker's index, 1..THREAD
  char* url;                // the request's URL text (at most 200 characters)
  char* clientAddress;      // the client's dotted IPv4 address, the worker's own copy
  TCPSocket* socket;        // the connection; owned by the request until a stage deletes it
  RequestInfo* request;     // the worker's parsed request
  GIFStyle* style;          // the worker's effective style
  ErrorLog* errorLog;       // process-wide
  RequestLog* requestLog;   // process-wide
  ServerInfo* serverInfo;   // process-wide
  RepeatVisitTable* screen; // process-wide
};
