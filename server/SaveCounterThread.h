// The save-counter thread: while the server runs it periodically writes changed counters
// to the counter file, writes out both logs and purges expired repeat visits.
#pragma once

struct SaveContext;

// Length of one tick of the thread; the stop flag is looked at once per tick.
inline constexpr int kSaveTickSeconds = 5;

// Thread entry. The first pass runs after the first tick, then one every FLUSH seconds
// rounded up to whole ticks (at least one tick). Returns when the server stops, without a
// pass of its own: the shutdown saves last. A save that fails prints its message and asks
// for the stop with exit status 1.
void SaveCounterThread(SaveContext* context);
