/*
 * Holds the Lua bodies of the scripts the Redis counter store runs, and builds the key names they
 * act on. Each counter is a hash with the fields index, count and start. One list keeps the names
 * in creation order, so a new counter's index is the list's length before the append. Redis runs
 * each script without interleaving other commands, so every read-then-write inside a script is one
 * step.
 */
#include "store/CounterScripts.h"

// Counts are kept as decimal strings in the hash field "count"; Lua numbers are doubles, so
// every 32-bit count and every sum with a held number of hits is exact.

const RedisScript kCreateCounterScript = {R"LUA(
local index = redis.call('HGET', KEYS[2], 'index')
if index then return tonumber(index) end
local used = redis.call('LLEN', KEYS[1])
if used >= tonumber(ARGV[2]) then return -1 end
redis.call('RPUSH', KEYS[1], ARGV[1])
redis.call('HSET', KEYS[2], 'index', used, 'count', 0, 'start', ARGV[3])
return used
)LUA"};

// From 2147483600, adding 100 stores min(2147483700, 2147483647) = 2147483647, and a counter
// already at that value is not written. The start date is filled in even when ARGV[1] is 0, so a
// zero-hit call only stamps a missing date.
const RedisScript kAddHitsScript = {R"LUA(
if redis.call('EXISTS', KEYS[1]) == 0 then return false end
local count = tonumber(redis.call('HGET', KEYS[1], 'count')) or 0
local add = tonumber(ARGV[1])
if add > 0 and count < 2147483647 then
  count = math.min(count + add, 2147483647)
  redis.call('HSET', KEYS[1], 'count', string.format('%d', count))
end
local start = redis.call('HGET', KEYS[1], 'start')
if not start or start == '' then
  start = ARGV[2]
  redis.call('HSET', KEYS[1], 'start', start)
end
return {count, start}
)LUA"};

// A preset of 5 writes count 5 and an empty start. A preset of 0 keeps the present date, or writes
// ARGV[2] when there is none.
const RedisScript kPresetScript = {R"LUA(
if redis.call('EXISTS', KEYS[1]) == 0 then return false end
local count = tonumber(ARGV[1])
local start = redis.call('HGET', KEYS[1], 'start')
if count > 0 then
  start = ''
elseif not start or start == '' then
  start = ARGV[2]
end
redis.call('HSET', KEYS[1], 'count', ARGV[1], 'start', start)
return {count, start}
)LUA"};

// HMGET gives false for a missing field, which becomes '0' or '', so each counter adds exactly
// three entries.
const RedisScript kListCountersScript = {R"LUA(
local rows = {}
for _, name in ipairs(redis.call('LRANGE', KEYS[1], 0, -1)) do
  local fields = redis.call('HMGET', ARGV[1] .. name, 'count', 'start')
  rows[#rows + 1] = name
  rows[#rows + 1] = fields[1] or '0'
  rows[#rows + 1] = fields[2] or ''
end
return rows
)LUA"};

// Steps through ARGV in threes from index 2: with {prefix, n1, c1, s1, n2, c2, s2} it runs for i =
// 2 and i = 5. A name whose hash exists is skipped, and index takes the count copied so far, which
// is the name's place in the list that began empty.
const RedisScript kImportCountersScript = {R"LUA(
if redis.call('LLEN', KEYS[1]) > 0 then return 0 end
local copied = 0
for i = 2, #ARGV - 2, 3 do
  local key = ARGV[1] .. ARGV[i]
  if redis.call('EXISTS', key) == 0 then
    redis.call('RPUSH', KEYS[1], ARGV[i])
    redis.call('HSET', key, 'index', copied, 'count', ARGV[i + 1], 'start', ARGV[i + 2])
    copied = copied + 1
  end
end
return copied
)LUA"};

std::string NamesKey(const std::string& prefix) { return prefix + ":names"; }

std::string CounterKeyPrefix(const std::string& prefix) { return prefix + ":counter:"; }

std::string CounterKey(const std::string& prefix, const std::string& name) {
  return CounterKeyPrefix(prefix) + name;
}

std::string SeenKey(const std::string& prefix, const std::string& address,
                    const std::string& name) {
  return prefix + ":seen:" + address + ":" + name;
}
