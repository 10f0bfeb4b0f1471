// StyleLookup: what the URL parser asks of the configured styles.
#pragma once

// Tells whether a configured style of a given name exists. The server's settings answer it;
// the parser needs nothing else of them.
class StyleLookup {
 public:
  virtual ~StyleLookup() = default;
  // True when a style named exactly `name` (upper case) is configured.
  virtual bool StyleExists(const char* name) const = 0;
};
