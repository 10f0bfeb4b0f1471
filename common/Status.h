// Status: how every layer reports a failure to its caller. A function that can fail returns
// a Status (or a value together with one); the caller either handles it or hands it up. The
// message is one line for the operator or the visitor, without a line end. Nothing in the
// server throws to report a failure; only the program folder ends the process.
#pragma once

#include <string>
#include <utility>

class Status {
 public:
  // Success.
  Status() = default;
  static Status OK() { return Status(); }
  // A failure with its message.
  static Status Error(std::string message) { return Status(std::move(message), true); }

  bool ok() const { return !failed_; }
  // The failure's text; empty on success.
  const std::string& message() const { return message_; }

 private:
  Status(std::string message, bool failed) : message_(std::move(message)), failed_(failed) {}

  std::string message_;
  bool failed_ = false;
};
