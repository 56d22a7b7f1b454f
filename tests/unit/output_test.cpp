// What vexo says for a script: progress lines off a terminal (at most once a
// second, only when the figure moved) and the error object of --json.
#include "cli/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

TEST(ProgressLines, AtMostOnceASecondAndOnlyWhenTheFigureMoved) {
  struct Step {
    std::int64_t micros;  // from the start
    std::int64_t done;
    std::string line;  // empty: none due
  };
  const std::vector<Step> steps = {
      {0, 0, ""},
      {999'999, 1000, ""},  // within the first second: silence
      {1'000'000, 102400, "download: 40% (102400 of 256000 bytes)"},
      {1'500'000, 150000, ""},  // half a second later
      {2'000'000, 102500, ""},  // a second later, but still 40%
      {2'100'000, 153600, "download: 60% (153600 of 256000 bytes)"},
      {2'200'000, 256000, ""},
      {3'100'000, 256000, "download: 100% (256000 of 256000 bytes)"},
      {9'000'000, 300000, ""},  // never beyond the whole
  };
  constexpr std::int64_t kStart = 5'000'000'000;
  ProgressLines lines("download", "bytes", kStart);
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.micros) + " us, " + std::to_string(step.done));
    EXPECT_EQ(lines.Next(step.done, 256000, kStart + step.micros), step.line);
  }
  ProgressLines empty("flex", "records", 0);
  EXPECT_EQ(empty.Next(0, 0, 1'000'000), "flex: 100% (0 of 0 records)");
}

TEST(JsonError, TheSchemaThePortAndTheErrorWithItsTextEscaped) {
  EXPECT_EQ(JsonError("no_box", "VEXO-box doesn't respond \"now\"", "/dev/ttyS1"),
            "{\"schema\":1,\"port\":\"/dev/ttyS1\",\"error\":{\"code\":\"no_box\","
            "\"message\":\"VEXO-box doesn't respond \\\"now\\\"\"}}");
}

}  // namespace
}  // namespace cli
