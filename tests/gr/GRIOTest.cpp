// Tests of the byte sinks: FileGRIO's byte order and MemoryGRIO.

#include <gtest/gtest.h>

#include <cstdio>

#include "gr/FileGRIO.h"
#include "gr/GRIO.h"
#include "gr/MemoryGRIO.h"
#include "tests/gr/GIFTestUtil.h"

namespace {

// The same calls on any sink; the expected bytes are below.
void WriteSample(GRIO& sink) {
  const unsigned char text[] = {'a', 'b', 'c'};
  sink.PutBYTE(0x1FF);    // low 8 bits only
  sink.PutWORD(0x1234);   // low byte first
  sink.PutWORD(-2);       // 0xFFFE
  sink.PutWORD(0x12345);  // the bits above 16 are dropped
  sink.PutNUM(text, 3);
  sink.PutNUM(text, 0);
  sink.Flush();
}
const Bytes kSampleBytes = {0xFF, 0x34, 0x12, 0xFE, 0xFF, 0x45, 0x23, 'a', 'b', 'c'};

TEST(GRIOTest, FileGRIOWritesBytesInOrder) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  FileGRIO sink(file);
  WriteSample(sink);
  std::rewind(file);
  Bytes read(64);
  read.resize(std::fread(read.data(), 1, read.size(), file));
  std::fclose(file);
  EXPECT_EQ(read, kSampleBytes);
}

TEST(GRIOTest, MemoryGRIOCollectsBytes) {
  MemoryGRIO sink;
  WriteSample(sink);
  EXPECT_EQ(sink.Bytes(), kSampleBytes);
  EXPECT_EQ(sink.Size(), kSampleBytes.size());
  sink.Clear();
  EXPECT_EQ(sink.Size(), 0u);
}

}  // namespace
