// CatchRequestFailure, the worker's one catch: every kind of failure that can escape a
// request's stages comes back as a failure with its text, which outlives the exception.
#include "server/RequestWorker.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// An exception whose what() points into its own heap memory, freed with the exception
// object when the handler ends: a text kept as a pointer past the handler reads freed
// memory (AddressSanitizer reports it).
class DyingText : public std::exception {
 public:
  explicit DyingText(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

TEST(CatchRequestFailure, ReturnsTheTextOfWhatEscapedTheStages) {
  // Longer than any short-string buffer, so the text lives on the heap.
  const std::string dying = "Request stage failed: " + std::string(80, 'x');
  struct Case {
    const char* name;
    std::function<void()> stages;
    std::string text;
  };
  const Case cases[] = {
      {"an exception whose what() dies with it", [&] { throw DyingText(dying); }, dying},
      {"bad_alloc", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
      {"a standard library error", [] { throw std::length_error("vector::reserve"); },
       "vector::reserve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status failure = CatchRequestFailure(c.stages);
    EXPECT_FALSE(failure.ok());
    EXPECT_EQ(failure.message(), c.text);
  }
}

TEST(CatchRequestFailure, StagesThatEndNormallyAreOk) {
  int ran = 0;
  const Status served = CatchRequestFailure([&] { ++ran; });
  EXPECT_TRUE(served.ok());
  EXPECT_EQ(ran, 1);
}

}  // namespace
