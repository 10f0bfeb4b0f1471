// The process-wide verbose flag: set once from the command line before any thread starts,
// read everywhere (without a lock) to decide whether diagnostic console lines are printed.
#pragma once

extern int verbose;
