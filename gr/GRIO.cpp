// The GRIO base operations: trace lines only, for sinks that do not override them.

#include "gr/GRIO.h"

#include <cstdio>

void GRIO::PutBYTE(int) { std::fputs("In GRIO::PutBYTE\n", stdout); }

void GRIO::PutWORD(int) { std::fputs("In GRIO::PutWORD\n", stdout); }

void GRIO::PutNUM(const unsigned char*, int) { std::fputs("In GRIO::PutNUM\n", stdout); }

void GRIO::Flush() { std::fputs("In GRIO::Flush\n", stdout); }
