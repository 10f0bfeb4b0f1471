// A fixture for the request-reader tests: a ServerInfo read from a small parameter file
// (styles BLUE and RED) and a worker's buffers, as the worker fills them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "config/ServerInfo.h"
#include "request/ParseURL.h"
#include "request/ReadRequest.h"
#include "request/RequestInfo.h"

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override { UseParameters("[BLUE]\nFWIDTH=4\n[red]\n"); }

  // Reads `text` as the server's parameter file (no digit files exist: styles still resolve).
  void UseParameters(const std::string& text) {
    char path[] = "/tmp/reqparXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    close(fd);
    server = std::make_unique<ServerInfo>();
    bool loaded = server->LoadParameterFile(path);
    unlink(path);
    ASSERT_TRUE(loaded);
    record = {buffer, message, &info, nullptr, server.get()};
  }

  // Runs the reader on a copy of `text` in the worker's 500-byte receive buffer.
  int Read(const std::string& text) {
    std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
    message[0] = '\0';
    return ReadRequest(&record);
  }

  // Runs the URL parser on `url` (the target less its leading "/").
  int Parse(const char* url) {
    message[0] = '\0';
    return ParseURL(url, &record);
  }

  std::unique_ptr<ServerInfo> server;
  char buffer[501] = {};
  char message[kRequestMessageSize] = {};
  RequestInfo info = {};
  ParseRecord record = {};
};
