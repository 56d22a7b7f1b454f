// Reading a Flex-file of 10 MB (12,900 records of 255 bytes) record by
// record with ReadFlexRecord, as the flexing and the browser read them: the
// middle one of 3 reads against 2 s. Fails when a read did not return every
// record and end at the end of the file, and in full when the ratio is
// above 1. The check run reads 1 MB once.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_mode.h"
#include "flex/flex_file.h"
#include "platform/dos_files.h"
#include "support/scratch_directory.h"

namespace {

constexpr double kBoundMs = 2000.0;
constexpr std::size_t kRecordLength = 255;

bool WriteBigFile(const std::string& path, std::size_t records) {
  platform::TextWriter file;
  if (!file.Create(path).Ok() || !flex::WriteFlexHeader(file, "A big Flex-file").Ok()) return false;
  std::vector<std::uint8_t> data(kRecordLength);
  for (std::size_t i = 0; i < records; ++i) {
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(i + k);
    radio::EepromElement element;
    element.SetData(data);
    const flex::FlexRecord record = flex::FlexRecord::Of(
        static_cast<std::uint8_t>(i % 255 + 1), static_cast<radio::ElementArea>(i % 3),
        static_cast<std::uint8_t>(i / 255 + 1), element);
    if (!flex::WriteFlexRecord(file, record, flex::FlexLayout::kRangeSave).Ok()) return false;
  }
  return file.Close().Ok();
}

// The records read to the end of the file; -1 when the read ended otherwise.
long ReadAll(const std::string& path) {
  platform::TextReader file;
  if (!file.Open(path).Ok()) return -1;
  flex::FlexPushback pushback;
  flex::FlexRecord record;
  long records = 0;
  flex::FlexResult result;
  while ((result = flex::ReadFlexRecord(file, pushback, record)) == flex::FlexResult::kRecord)
    ++records;
  return result == flex::FlexResult::kEndOfFile ? records : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  const std::size_t records = bench::Sized<std::size_t>(mode, 1290, 12'900);
  const int runs = bench::Sized(mode, 1, 3);
  const test_support::ScratchDirectory scratch;
  const std::string path = scratch.Path("BIG.FLX");
  if (!WriteBigFile(path, records)) {
    std::fprintf(stderr, "flex_file_read: cannot write %s\n", path.c_str());
    return 1;
  }
  std::vector<double> times;
  bool whole = true;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const long read = ReadAll(path);
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    whole = whole && read == static_cast<long>(records);
  }
  if (!whole) std::fprintf(stderr, "flex_file_read: a read did not return every record\n");
  const double ratio = bench::Median(times) / kBoundMs;
  std::printf(
      "flex_file_read: %zu records of %zu bytes: %.1f ms to read (middle of %d): ratio %.3f to "
      "%.0f ms, bound 1\n",
      records, kRecordLength, bench::Median(times), runs, ratio, kBoundMs);
  return bench::Verdict(mode, "flex_file_read", whole, ratio <= 1.0);
}
