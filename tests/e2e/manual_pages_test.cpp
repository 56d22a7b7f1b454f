// The manual pages against the programs they describe: each renders without
// a warning, names every option the program's own usage or --help names (and
// only options the program takes), and carries the program's version in its
// footer; vexoctrl(1) has the keys of every screen and the key bars as the
// program draws them.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness/programs.h"
#include "platform/cp437.h"
#include "support/child_process.h"
#include "ui/key_bar.h"
#include "util/settings.h"

namespace e2e {
namespace {

using test_support::ChildOptions;
using test_support::Finished;

const std::string kDoc = std::string(VEXO_SOURCE_DIR) + "/doc/";
const std::string kVexo = std::string(VEXO_BINARY_DIR) + "/vexo";

Finished RunProgram(std::vector<std::string> command,
                    std::map<std::string, std::optional<std::string>> environment = {}) {
  ChildOptions options;
  options.command = std::move(command);
  options.environment = std::move(environment);
  return test_support::RunToEnd(options);
}

// The page as groff renders it for a terminal: long lines, no hyphenation,
// no overstriking; the typographic hyphens and minus signs as "-".
struct Page {
  std::string text;
  std::string warnings;
};

Page Render(const std::string& name) {
  const Finished run = RunProgram({"/usr/bin/env", "groff", "-t", "-man", "-Tutf8", "-ww",
                                   "-rLL=200n", "-rHY=0", "-P-cbou", kDoc + name});
  EXPECT_EQ(run.exit_code, 0) << "groff (tools/ensure-packages test installs it)\n"
                              << run.Describe();
  Page page{run.out, run.err};
  for (const char* dash : {"\u2010", "\u2011", "\u2212", "\u2013"}) {
    for (std::size_t at = page.text.find(dash); at != std::string::npos;
         at = page.text.find(dash)) {
      page.text.replace(at, std::string_view(dash).size(), "-");
    }
  }
  return page;
}

// The lines of a section, from its heading (a line that starts in column 1)
// to the next one.
std::vector<std::string> Section(const Page& page, const std::string& heading) {
  std::vector<std::string> lines;
  std::istringstream in(page.text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != ' ') {
      inside = line == heading;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

// A section as one line, every run of blanks one space.
std::string Flowing(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    for (char c : line) {
      if (c == ' ') {
        if (!text.empty() && text.back() != ' ') text.push_back(' ');
      } else {
        text.push_back(c);
      }
    }
    if (!text.empty() && text.back() != ' ') text.push_back(' ');
  }
  return text;
}

// The options an item of a list names at its start: "--log=FILE",
// "/D=path, /DIR=path", "--help, -h" give --log; /D and /DIR; --help and -h.
std::set<std::string> TaggedOptions(const std::vector<std::string>& lines) {
  static const std::regex tag(R"(^ {7}((?:(?:--|-|/)[A-Za-z][^\s,]*(?:, )?)+))");
  static const std::regex option(R"((--|-|/)[A-Za-z][A-Za-z0-9-]*)");
  std::set<std::string> options;
  for (const std::string& line : lines) {
    std::smatch match;
    if (!std::regex_search(line, match, tag)) continue;
    const std::string tags = match[1];
    for (auto it = std::sregex_iterator(tags.begin(), tags.end(), option);
         it != std::sregex_iterator(); ++it) {
      options.insert(it->str());
    }
  }
  return options;
}

// Every --long and -x option a help text names.
std::set<std::string> HelpOptions(const std::string& help) {
  static const std::regex option(
      R"((?:^|[\s\[|(,])(--[a-z][a-z0-9-]*|-[a-zA-Z])(?=[\s=\[\]|,)]|$))");
  std::set<std::string> options;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it) {
    options.insert((*it)[1].str());
  }
  return options;
}

std::string LastLine(const std::string& text) {
  std::istringstream in(text);
  std::string last;
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(' ') != std::string::npos) last = line;
  }
  return last;
}

// "vexo Version 1.00" -> "vexo 1.00", as a footer shows it.
std::string FooterOf(const std::string& program_name, const std::string& version_output) {
  const std::string line = version_output.substr(0, version_output.find('\n'));
  return program_name + " " + line.substr(line.rfind(' ') + 1);
}

struct PageCase {
  const char* page;
  std::string program;
  const char* name;
};

TEST(ManualPages, EachRendersWithoutWarningsAndCarriesItsProgramsVersion) {
  const PageCase cases[] = {
      {"vexoctrl.1", kVexoctrl, "vexoctrl"},
      {"vexo.1", kVexo, "vexo"},
      {"vexobox-sim.1", kSimulator, "vexobox-sim"},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.page);
    const Page page = Render(c.page);
    EXPECT_EQ(page.warnings, "");
    const Finished version = RunProgram({c.program, "--version"});
    ASSERT_EQ(version.exit_code, 0) << version.Describe();
    const std::string footer = LastLine(page.text);
    EXPECT_EQ(footer.rfind(FooterOf(c.name, version.out), 0), 0u) << footer << " / " << version.out;
    for (const char* heading :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "SEE ALSO"}) {
      EXPECT_FALSE(Section(page, heading).empty()) << heading;
    }
  }
}

TEST(ManualPages, TheSimulatorsPageListsExactlyTheOptionsOfItsHelp) {
  const Finished help = RunProgram({kSimulator, "--help"});
  ASSERT_EQ(help.exit_code, 0) << help.Describe();
  const std::set<std::string> from_help = HelpOptions(help.out);
  ASSERT_GT(from_help.size(), 40u) << help.out;
  const std::set<std::string> on_page = TaggedOptions(Section(Render("vexobox-sim.1"), "OPTIONS"));
  for (const std::string& option : from_help) {
    EXPECT_TRUE(on_page.contains(option)) << option << " of --help is not in vexobox-sim(1)";
  }
  for (const std::string& option : on_page) {
    EXPECT_TRUE(from_help.contains(option)) << option << " of vexobox-sim(1) is not in --help";
  }
}

TEST(ManualPages, VexosPageListsEveryOptionOfItsHelpAndOnlyOptionsItTakes) {
  const Finished help = RunProgram({kVexo, "--help"});
  ASSERT_EQ(help.exit_code, 0) << help.Describe();
  const std::set<std::string> from_help = HelpOptions(help.out);
  const std::set<std::string> on_page = TaggedOptions(Section(Render("vexo.1"), "OPTIONS"));
  for (const std::string& option : from_help) {
    EXPECT_TRUE(on_page.contains(option)) << option << " of --help is not in vexo(1)";
  }
  // What the page names beyond --help is a switch that works alone (-h).
  for (const std::string& option : on_page) {
    if (from_help.contains(option)) continue;
    const Finished run = RunProgram({kVexo, option});
    EXPECT_EQ(run.exit_code, 0) << option << " is in vexo(1) but not taken\n" << run.Describe();
  }
}

TEST(ManualPages, VexoctrlsPageListsTheUsageOptionsAndEveryOneItNamesIsTaken) {
  const Page page = Render("vexoctrl.1");
  const std::vector<std::string> options = Section(page, "OPTIONS");
  const std::set<std::string> on_page = TaggedOptions(options);
  // The usage text's options: D=path, P=n, F, S=nn, N.
  const Finished usage = RunProgram({kVexoctrl, "--help"});
  ASSERT_EQ(usage.exit_code, 0) << usage.Describe();
  static const std::regex usage_option(R"((?:^option |^       )([A-Z])(=\S+)? )");
  std::set<std::string> from_usage;
  std::istringstream lines(usage.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, usage_option)) from_usage.insert("/" + match[1].str());
  }
  EXPECT_EQ(from_usage, (std::set<std::string>{"/D", "/P", "/F", "/S", "/N"}));
  for (const std::string& option : from_usage) {
    EXPECT_TRUE(on_page.contains(option)) << option << " of the usage text is not in vexoctrl(1)";
  }
  // Every option on the page is taken: alone and without a terminal, a wrong
  // one prints the usage, a right one goes on to look for the terminal.
  for (const std::string& option : on_page) {
    SCOPED_TRACE(option);
    if (option.starts_with("--")) {
      const Finished run = RunProgram({kVexoctrl, option}, {{"TERM", "xterm"}});
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_FALSE(run.out.empty()) << run.Describe();
      continue;
    }
    const Finished run = RunProgram({kVexoctrl, option + "=1"}, {{"TERM", "xterm"}});
    EXPECT_EQ(run.out, "") << run.Describe();
    EXPECT_NE(run.err.find("there is no terminal"), std::string::npos) << run.Describe();
  }
  // The delay the program really has, not the one its usage text gives.
  EXPECT_NE(
      Flowing(options).find("(default " + std::to_string(util::RunSettings{}.SaverDelay) + ";"),
      std::string::npos);
}

// A key bar entry as the page writes it: "F9 Flash Mode" for F9 and the
// arrow with "Flash Mode"; E² as UTF-8.
std::string Shown(const ui::KeyBarEntry& entry) {
  std::string caption;
  for (unsigned char byte : entry.caption) {
    if (byte < 0x20) continue;
    const char32_t glyph = platform::Cp437ToUnicode(byte);
    if (glyph < 0x80) {
      caption.push_back(static_cast<char>(glyph));
    } else if (glyph < 0x800) {
      caption.push_back(static_cast<char>(0xC0 | (glyph >> 6)));
      caption.push_back(static_cast<char>(0x80 | (glyph & 0x3F)));
    }
  }
  return entry.key + " " + caption;
}

TEST(ManualPages, VexoctrlsKeysHaveEveryScreenAndTheKeyBarsAsDrawn) {
  const Page page = Render("vexoctrl.1");
  const std::string keys = Flowing(Section(page, "KEYS"));
  for (const char* screen : {"File browser", "EEPROM editor", "Radio information", "Remote control",
                             "Terminal", "Download", "Line speed", "Help", "Flexing"}) {
    EXPECT_NE(keys.find(std::string(screen)), std::string::npos) << screen;
  }
  namespace bars = ui::key_bars;
  for (const ui::KeyBar& bar :
       {bars::FlexMain(), bars::FlashMain(), bars::AltWithFiles(), bars::AltNoFiles(),
        bars::EepromEdit(), bars::EepromEditAlt(), bars::Stop(), bars::Terminal()}) {
    for (const ui::KeyBarEntry& entry : bar) {
      // The end of the bar, and the Flash bar's place-holder.
      if (entry.key.find_first_not_of(' ') == std::string::npos) continue;
      EXPECT_NE(keys.find(Shown(entry)), std::string::npos) << Shown(entry);
    }
  }
  // Keys that work but are on no bar are said to be so.
  for (const char* unbarred :
       {"F2, F3, F10, Alt+F6 and Alt+F7 are on no bar",
        "F2, F4, Alt+F4, F8, Alt+F8 and Esc are on no bar", "has no key bar of its own"}) {
    EXPECT_NE(keys.find(unbarred), std::string::npos) << unbarred;
  }
  const std::string terminal = Flowing(Section(page, "TERMINAL"));
  EXPECT_NE(terminal.find("XTerm 379 (Debian 12) no"), std::string::npos) << terminal;
  const std::string exit_status = Flowing(Section(page, "EXIT STATUS"));
  EXPECT_NE(exit_status.find("Always 0"), std::string::npos) << exit_status;
  EXPECT_NE(exit_status.find("vexo(1)"), std::string::npos) << exit_status;
}

}  // namespace
}  // namespace e2e
