// Helpers of the counter-store tests (the counter file and the shared store): a counter as
// plain strings for comparing whole tables, and the time that stamps a chosen date.
#pragma once

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "config/CounterStore.h"

namespace countertest {

// A counter row as plain strings, for comparing whole tables.
struct Row {
  std::string name;
  int32_t count;
  std::string date;
  bool operator==(const Row&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.name << ", " << row.count << ", \"" << row.date << "\"}";
}

// Every counter of the store, in creation order.
inline std::vector<Row> Rows(const CounterStore& store) {
  std::vector<Row> rows;
  CounterEntry entry;
  for (int i = 0; store.CounterAt(i, &entry); ++i) {
    rows.push_back({entry.name, entry.count, entry.startDate});
  }
  return rows;
}

// Noon of a local calendar day, so the stamped date is that day whatever the time zone.
inline time_t LocalNoon(int year, int month, int day) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return mktime(&t);
}

}  // namespace countertest
