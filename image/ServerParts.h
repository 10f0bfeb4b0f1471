// ServerParts: the owners of the server's shared state that a request uses. The program
// (server/) owns them all and fills one ServerParts at start-up; every request reads it.
#pragma once

class CounterStore;
class DigitSetCache;
class ErrorLog;
class StyleTable;
class VisitScreen;
struct Settings;

// Pointers to the process-wide owners; the record owns nothing. Each owner does its own
// locking (or, like the settings and the styles, is never changed after start-up).
struct ServerParts {
  const Settings* settings = nullptr;     // the parameter file's settings
  const StyleTable* styles = nullptr;     // the configured styles
  DigitSetCache* digits = nullptr;        // the digit sets, loaded on first use
  CounterStore* counters = nullptr;       // the store in use: the counter file or Redis
  VisitScreen* screen = nullptr;          // the repeat-visit screen
  ErrorLog* errorLog = nullptr;           // the error log
};
