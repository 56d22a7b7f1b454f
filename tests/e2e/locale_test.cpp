// vexoctrl in a terminal whose locale is not UTF-8: the browser's frame is
// drawn with the terminal's line-drawing set (as its terminfo entry gives
// it), everything else in ASCII, and no byte above 7Fh reaches the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "harness/browser.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"

namespace e2e {
namespace {

const std::string kSampleData = std::string(VEXO_SOURCE_DIR) + "/data/";

int HighBytes(std::string_view output) {
  int count = 0;
  for (unsigned char byte : output) count += byte >= 0x80;
  return count;
}

// xterm's designations (ESC ( 0, ESC ( B) and the shifts of vt100 and the
// Linux console (SO, SI).
bool EndsInOrdinarySet(const std::string& output) {
  auto last = [&](std::string_view a, std::string_view b) {
    const std::size_t first = output.rfind(a), second = output.rfind(b);
    if (first == std::string::npos) return second == std::string::npos ? -1L : long(second);
    return second == std::string::npos ? long(first) : long(std::max(first, second));
  };
  return last("\x1b(0", "\x0e") <= last("\x1b(B", "\x0f");
}

struct LocaleCase {
  const char* name;
  std::map<std::string, std::optional<std::string>> environment;
  // The browser box's top left corner and top edge as the terminal shows them.
  char32_t corner;
  char32_t edge;
  bool utf8;
};

TEST(Locale, TheFrameIsLineDrawingInEveryLocaleAndOnlyUtf8SendsHighBytes) {
  const LocaleCase cases[] = {
      {"LANG=C, xterm", {{"LANG", "C"}}, U'┌', U'─', false},
      {"LANG=POSIX, linux", {{"LANG", "POSIX"}, {"TERM", "linux"}}, U'┌', U'─', false},
      {"LC_ALL=C over a UTF-8 LANG, screen",
       {{"LC_ALL", "C"}, {"TERM", "screen-256color"}},
       U'┌',
       U'─',
       false},
      {"no locale at all, xterm-256color",
       {{"LANG", std::nullopt}, {"TERM", "xterm-256color"}},
       U'┌',
       U'─',
       false},
      {"Latin-1, xterm", {{"LANG", "de_DE.ISO-8859-1"}}, U'┌', U'─', false},
      // A type terminfo does not know: no set to draw with, the nearest ASCII.
      {"LANG=C, unknown type", {{"LANG", "C"}, {"TERM", "vexo-unknown"}}, U'+', U'=', false},
      {"UTF-8", {{"LANG", "C.UTF-8"}}, U'╔', U'═', true},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatorProcess box(kSimulator, {"--radio-on"});
    ASSERT_FALSE(box.SlavePath().empty());
    SessionOptions options = BrowserOptions(box.SlavePath(), kSampleData);
    options.environment = c.environment;
    TerminalSession session(options);
    ASSERT_TRUE(session.WaitForText(4, "File info : ", kBrowserShown)) << session.Dump();
    ASSERT_TRUE(session.WaitFor([&] { return session.CellAt(2, 7).code_point == c.corner; }))
        << session.Dump();
    EXPECT_EQ(session.CellAt(3, 7).code_point, c.edge) << session.Dump();
    // The title of the box is still text.
    EXPECT_NE(session.RowText(7).find("Flex file"), std::string::npos) << session.Dump();
    if (c.utf8) {
      EXPECT_GT(HighBytes(session.Output()), 0);
    } else {
      EXPECT_EQ(HighBytes(session.Output()), 0);
    }
    session.Type(Named(KeyName::kEscape));
    ASSERT_TRUE(session.WaitForExit()) << session.Dump();
    EXPECT_EQ(session.Exit()->Describe(), "exit code 0");
    EXPECT_EQ(session.TermiosDifference(), "");
    // The terminal is back in its ordinary set: what the shell writes next
    // reads as text.
    EXPECT_TRUE(EndsInOrdinarySet(session.Output()));
  }
}

}  // namespace
}  // namespace e2e
