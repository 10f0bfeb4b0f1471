// Console: the operator's keys while the server runs (Q, C, L), the terminal mode that
// makes single key presses readable, and the beep.
#pragma once

// PollKey's answer when no key is waiting.
inline constexpr int kNoKey = -1;

// Prepares standard input for PollKey. When it is a terminal and this process is in its
// foreground, the terminal is switched to non-echoing, non-canonical input until
// RestoreConsole (registered to run at exit as well). When it is a terminal of which this
// process is in the background, keys are not read at all (reading would stop the process).
// Otherwise (a pipe, a file, /dev/null) every byte that arrives is one key, and the end of
// the input ends the polling for good while the server goes on.
void StartConsole();

// The next key code (one byte, 0..255), or kNoKey when none is waiting. Never waits.
int PollKey();

// Puts the terminal back into the mode StartConsole found. Safe to call more than once and
// from a signal handler.
void RestoreConsole();

// Sounds a short beep of the given pitch and length: writes the BEL character to standard
// error (a terminal decides what it sounds like); the call does not wait.
void Beep(int hertz, int milliseconds);
