// VisitScreen: the interface of the repeat-visit screen, which tells whether a client asked
// for the same counter a short while ago. The table in this server's memory is one screen,
// a screen shared by several servers is another.
#pragma once

#include <cstdint>

// Remembers recent visits (client address, counter) within a window of time.
class VisitScreen {
 public:
  virtual ~VisitScreen() = default;
  // True when clientAddress asked for this counter within the window (the visit's time moves
  // to now); otherwise false, and the visit is remembered.
  virtual bool IsRepeatVisit(uint32_t clientAddress, int counterIndex, const char* counterName) = 0;
  // Forgets visits older than the window (the save thread calls it every FLUSH seconds).
  virtual void PurgeExpired() = 0;
};
