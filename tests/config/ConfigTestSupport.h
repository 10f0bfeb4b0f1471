// Helpers shared by the config tests: a scratch directory per test, whole-file writes, and
// reading a parameter file from text.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/ParameterFile.h"
#include "config/SettingsDump.h"

namespace configtest {

// Writes bytes to path, replacing the file.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  fclose(file);
}

// Everything that was written to a stream opened with tmpfile().
inline std::string ReadBack(FILE* file) {
  std::string text;
  rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

// A test with its own empty scratch directory (short path, so paths built from it stay
// within the settings' length limits) and the configuration read last.
class ConfigTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/siXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes text as the parameter file test.par of the scratch directory and reads it; the
  // reader's status is kept in status_.
  void Read(const std::string& text) {
    std::string path = dir_ + "/test.par";
    WriteFile(path, text);
    ReadPath(path);
  }

  // Reads the parameter file at path, which must open.
  void ReadPath(const std::string& path) {
    config_ = Configuration();
    status_ = ReadParameterFile(path.c_str(), &config_);
    ASSERT_NE(config_.settings, nullptr) << path << ": " << status_.message();
    ASSERT_NE(config_.styles, nullptr) << path;
  }

  const Settings& settings() const { return *config_.settings; }
  const StyleTable& styles() const { return *config_.styles; }

  // The settings dump as text.
  std::string Dump() {
    FILE* file = tmpfile();
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return std::string();
    DumpSettings(settings(), styles(), file);
    std::string text = ReadBack(file);
    fclose(file);
    return text;
  }

  std::string dir_;
  Configuration config_;
  Status status_;
};

}  // namespace configtest
