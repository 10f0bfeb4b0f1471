// A fixture for the request-reader tests: the configured styles BLUE and RED, ONTHEFLY on,
// and a worker's buffers, as the worker fills them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "request/ParseURL.h"
#include "request/ReadRequest.h"
#include "request/RequestInfo.h"
#include "request/StyleLookup.h"

// The styles DEFAULT, BLUE and RED.
class TestStyles : public StyleLookup {
 public:
  bool StyleExists(const char* name) const override {
    return std::strcmp(name, "DEFAULT") == 0 || std::strcmp(name, "BLUE") == 0 ||
           std::strcmp(name, "RED") == 0;
  }
};

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override { record = {buffer, message, &info, true, &styles, {}}; }

  // Runs the reader on a copy of `text` in the worker's 500-byte receive buffer.
  bool Read(const std::string& text) {
    std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
    message[0] = '\0';
    return ReadRequest(&record);
  }

  // Runs the URL parser on `url` (the target less its leading "/").
  bool Parse(const char* url) {
    message[0] = '\0';
    return ParseURL(url, &record);
  }

  TestStyles styles;
  char buffer[501] = {};
  char message[kRequestMessageSize] = {};
  RequestInfo info = {};
  ParseRecord record = {};
};
