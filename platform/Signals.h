// Signals: SIGINT and SIGTERM ask the server for the same orderly shutdown as the Q key;
// SIGPIPE never ends the process.
#pragma once

#include <signal.h>

// Installs the stop handlers for SIGINT and SIGTERM and ignores SIGPIPE.
void InstallSignalHandlers();

// True once SIGINT or SIGTERM has arrived.
bool StopRequested();

// Blocks SIGINT and SIGTERM in the calling thread, saving its previous mask in *saved.
// Threads created while they are blocked inherit the block, so the signals reach the
// thread that restores its mask (the main thread, whose waits they then interrupt).
void BlockStopSignals(sigset_t* saved);

// Restores a mask saved by BlockStopSignals.
void RestoreSignalMask(const sigset_t& saved);
