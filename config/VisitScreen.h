// VisitScreen: the interface of the repeat-visit screen, which keeps a visitor who asks for
// the same counter again within a window from counting twice.
#pragma once

#include <cstdint>

class VisitScreen {
 public:
  virtual ~VisitScreen() = default;
  // True when clientAddress asked for this counter within the window (the visit's time moves
  // to now); otherwise false, and the visit is remembered.
  virtual bool IsRepeatVisit(uint32_t clientAddress, int counterIndex,
                             const char* counterName) = 0;
  // Forgets visits older than the window (the save thread calls it every FLUSH seconds).
  virtual void PurgeExpired() = 0;
};
