/*
 * Defines the process-wide verbose flag, zero by default so diagnostics stay off.
 */
#include "common/Verbose.h"

int verbose = 0;
