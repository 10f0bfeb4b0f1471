// CounterScripts: the Lua scripts that make each change of a shared counter one atomic step
// in Redis, and the names of the keys they use.
#pragma once

#include <string>

#include "store/RedisLink.h"

// Creates a counter unless it exists, keeping at most ARGV[2] counters.
// KEYS: names list, counter hash. ARGV: name, most counters, start date ("" for none).
// Returns the counter's index, or -1 when the store is full.
extern const RedisScript kCreateCounterScript;
// Adds ARGV[1] hits (0 or more) to a counter, never past 2147483647, and stamps its start
// date with ARGV[2] when it has none. KEYS: counter hash. Returns {count, start date}, or
// nil for a counter that does not exist.
extern const RedisScript kAddHitsScript;
// Sets a counter's count to ARGV[1]; a value above 0 clears the start date, otherwise an
// empty date is stamped with ARGV[2]. KEYS: counter hash. Returns {count, start date}, or
// nil for a counter that does not exist.
extern const RedisScript kPresetScript;
// Every counter in creation order as {name, count, start, name, count, start, ...}.
// KEYS: names list. ARGV: counter-key prefix.
extern const RedisScript kListCountersScript;
// Copies counters into an empty namespace: does nothing (returns 0) when the names list
// has any entry, else appends every {name, count, start} triple of ARGV[2..] and returns
// how many it copied. KEYS: names list. ARGV: counter-key prefix, triples.
extern const RedisScript kImportCountersScript;

// Key names under the STOREKEY prefix (see the README's "Several servers").
std::string NamesKey(const std::string& prefix);          // PREFIX:names
std::string CounterKeyPrefix(const std::string& prefix);  // PREFIX:counter:
std::string CounterKey(const std::string& prefix, const std::string& name);
std::string SeenKey(const std::string& prefix, const std::string& address,
                    const std::string& name);             // PREFIX:seen:ADDRESS:NAME
