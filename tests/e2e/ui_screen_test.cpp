// What the technician sees of the window stack, boxes, key bars, question
// box, input line, clock and screen saver: ui_demo in a real terminal
// emulator, read back cell by cell.

#include <gtest/gtest.h>

#include <regex>

#include "harness/output_check.h"
#include "harness/ui_demo.h"

namespace e2e {
namespace {

using ui_demo::Options;
using ui_demo::Ready;

struct Expected {
  int column;
  int row;
  std::uint8_t cp437;
  int foreground;  // text colour, -1: any
  int background;
};

void ExpectCells(const TerminalSession& session, const std::vector<Expected>& cells) {
  for (const Expected& want : cells) {
    SCOPED_TRACE(testing::Message() << "column " << want.column << ", row " << want.row);
    Cell cell = session.CellAt(want.column, want.row);
    EXPECT_EQ(int{cell.cp437}, int{want.cp437});
    if (want.foreground >= 0) {
      EXPECT_EQ(cell.ForegroundColour(), want.foreground);
    }
    EXPECT_EQ(cell.BackgroundColour(), want.background);
  }
}

std::unique_ptr<TerminalSession> Start(std::vector<std::string> arguments = {"--noclock"},
                                       Terminal terminal = Terminal::kXterm) {
  auto session = std::make_unique<TerminalSession>(Options(terminal, std::move(arguments)));
  return session;
}

TEST(UiScreen, BoxesWithFrameShadowAndTitles) {
  for (Terminal terminal : {Terminal::kXterm, Terminal::kRxvt}) {  // direct colour and 256 colours
    SCOPED_TRACE(TerminalName(terminal));
    auto session = Start({"--noclock"}, terminal);
    ASSERT_TRUE(Ready(*session)) << session->Dump();
    ExpectCells(*session, {
                              // Double frame, yellow on light grey, and its centred title in white.
                              {3, 6, 0xC9, 14, 7},
                              {4, 6, 0xCD, 14, 7},
                              {30, 6, 0xBB, 14, 7},
                              {3, 7, 0xBA, 14, 7},
                              {3, 12, 0xC8, 14, 7},
                              {30, 12, 0xBC, 14, 7},
                              {13, 6, 0xCD, 14, 7},
                              {14, 6, ' ', 15, 7},
                              {15, 6, 'B', 15, 7},
                              {17, 6, 'x', 15, 7},
                              {18, 6, ' ', 15, 7},
                              {19, 6, 0xCD, 14, 7},
                              {5, 8, 'T', 0, 7},
                              // The shadow: two columns on the right from the second row, one row
                              // below from the third column; characters stay, colours darken
                              // (white on blue becomes light grey on black).
                              {31, 6, ' ', -1, 1},
                              {31, 7, ' ', 7, 0},
                              {32, 13, ' ', 7, 0},
                              {33, 7, ' ', -1, 1},
                              {4, 13, 'h', 15, 1},
                              {5, 13, 'a', 7, 0},
                              {28, 13, '.', 7, 0},
                              {30, 13, ' ', 7, 0},
                              {3, 14, ' ', -1, 1},
                              // A title longer than the box: cut to the 14 inner columns, starting
                              // at X1 + 15 div 2 - 14 div 2, over the corner.
                              {36, 6, 'A', 15, 4},
                              {49, 6, 'o', 15, 4},
                              {50, 6, 0xC4, 14, 4},
                              {51, 6, 0xBF, 14, 4},
                              {36, 7, 0xB3, 14, 4},
                              {52, 7, ' ', -1, 1},
                              // Banner shades and text.
                              {1, 1, 0xB0, 1, 0},
                              {12, 2, ' ', 4, 7},
                          });
    EXPECT_EQ(session->Text(36, 6, 14), "A title far to");
  }
}

// Label and caption columns of the Flex main bar: " F1 Help  F4 Edit E²  F5 ..."
TEST(UiScreen, KeyBarsInTheirColumnsAndColours) {
  auto session = Start();
  ASSERT_TRUE(Ready(*session)) << session->Dump();
  struct Label {
    int column;
    std::string text;
    int colour;
  };
  const Label flex_main[] = {
      {2, "F1", 4},  {5, "Help", 0},         {11, "F4", 4},  {14, "Edit E²", 0},
      {23, "F5", 4}, {26, "Radio Info", 0},  {38, "F6", 4},  {41, "Flash Info", 0},
      {53, "F9", 4}, {56, "→Flash Mode", 0}, {69, "Esc", 4}, {73, "Exit", 0},
  };
  for (const Label& label : flex_main) {
    SCOPED_TRACE(label.text);
    int length = static_cast<int>(DecodeUtf8(label.text).size());
    EXPECT_EQ(session->Text(label.column, 24, length), label.text);
    EXPECT_EQ(session->CellAt(label.column, 24).ForegroundColour(), label.colour);
    EXPECT_EQ(session->CellAt(label.column, 24).BackgroundColour(), 7);
  }
  EXPECT_EQ(session->CellAt(56, 24).cp437, 0x1A);
  EXPECT_EQ(session->CellAt(80, 24).BackgroundColour(), 7);
  EXPECT_EQ(session->RowText(25).substr(0, 64),
            "Choose the Flex-file you want to store in radio and press Enter.");
  EXPECT_EQ(session->CellAt(1, 25).ForegroundColour(), 15);
  EXPECT_EQ(session->CellAt(80, 25).BackgroundColour(), 1);

  // The Flash main bar keeps F5, F6 and F8 where F5, F6 and F9 were, with a
  // blank gap of 12 columns instead of F4; its caption "\x1AFlex Mode" is one
  // shorter than "\x1AFlash Mode", so Esc comes one column earlier.
  ASSERT_TRUE(session->Type(Char(U'1')));
  ASSERT_TRUE(session->WaitForText(4, "Bar: Flash main")) << session->Dump();
  EXPECT_EQ(session->Text(10, 24, 12), std::string(12, ' '));
  EXPECT_EQ(session->Text(23, 24, 2), "F5");
  EXPECT_EQ(session->Text(38, 24, 2), "F6");
  EXPECT_EQ(session->Text(53, 24, 2), "F8");
  EXPECT_EQ(session->Text(68, 24, 3), "Esc");
  EXPECT_EQ(session->RowText(25).substr(0, 59),
            "Choose the Flash-file you want to download and press Enter.");

  // The widest bar, the terminal's, ends in column 79.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(session->Type(Char(U'1')));
  ASSERT_TRUE(session->WaitForText(4, "Bar: Terminal")) << session->Dump();
  EXPECT_EQ(session->RowText(24),
            " F3 Download file  Alt+F6 Enter Test-Mode  F10 Send macro  Alt+F10 Define macro ");
  EXPECT_EQ(session->CellAt(60, 24).ForegroundColour(), 4);
  EXPECT_EQ(session->CellAt(79, 24).ForegroundColour(), 0);
}

TEST(UiScreen, QuestionBoxAtItsPlaceAndItsAnswers) {
  struct Case {
    std::string keys;
    std::string answer;
  };
  // Only Y, N (either case) and Enter count; Enter takes the default, yes.
  const Case cases[] = {{"x\r", "Answer: Y"}, {"qn", "Answer: N"}, {"Y", "Answer: Y"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    auto session = Start();
    ASSERT_TRUE(Ready(*session)) << session->Dump();
    std::vector<std::string> before;
    for (int row = 6; row <= 13; ++row) before.push_back(session->RowText(row));
    int bells = session->Bells();
    ASSERT_TRUE(session->Type(Char(U'2')));
    ASSERT_TRUE(session->WaitForText(10, "(Y/N): Y")) << session->Dump();
    EXPECT_GT(session->Bells(), bells) << "the question beeps";
    // W = 50, L = 2: columns 12 to 65, rows 7 to 11, double frame yellow on black.
    ExpectCells(*session, {
                              {12, 7, 0xC9, 14, 0},
                              {65, 7, 0xBB, 14, 0},
                              {12, 11, 0xC8, 14, 0},
                              {65, 11, 0xBC, 14, 0},
                              {34, 13, ' ', -1, 1},
                              {66, 8, ' ', -1, 0},
                              {67, 12, ' ', -1, 0},
                              {66, 7, ' ', -1, 1},
                              // The shadow keeps the first box's bottom line, darkened.
                              {13, 12, 0xCD, 14, 7},
                              {14, 12, 0xCD, 6, 0},
                              {14, 8, 'T', 7, 0},
                              {21, 10, 'Y', 15, 0},
                          });
    EXPECT_EQ(session->Text(34, 7, 9), "Question:");
    EXPECT_EQ(session->CellAt(34, 7).ForegroundColour(), 15);
    EXPECT_EQ(session->Text(14, 8, 50), "There is allready code downloaded into VEXO's RAM.");
    EXPECT_EQ(session->Text(14, 9, 36), "Do you want to overwrite this code ?");
    EXPECT_EQ(session->RowText(24), std::string(80, ' '));
    EXPECT_EQ(session->RowText(25).substr(0, 27), "Please answer the question ");
    CursorState cursor = session->Cursor();
    EXPECT_EQ(cursor.column, 21);
    EXPECT_EQ(cursor.row, 10);
    EXPECT_EQ(cursor.shape, CursorShape::kUnderline);

    ASSERT_TRUE(session->TypeText(c.keys));
    ASSERT_TRUE(session->WaitForText(ui_demo::kResultRow, c.answer)) << session->Dump();
    // The box is gone and the screen under it is back, colours included.
    for (int row = 6; row <= 13; ++row)
      EXPECT_EQ(session->RowText(row), before[row - 6]) << "row " << row;
    EXPECT_EQ(session->CellAt(40, 9).BackgroundColour(), 4);
    EXPECT_EQ(session->CellAt(66, 8).BackgroundColour(), 1);
    EXPECT_EQ(session->RowText(24).substr(1, 7), "F1 Help");
  }
}

TEST(UiScreen, InputLineScrollsSideways) {
  auto session = Start();
  ASSERT_TRUE(Ready(*session)) << session->Dump();
  ASSERT_TRUE(session->Type(Char(U'3')));
  ASSERT_TRUE(session->WaitFor([&] {
    return session->Cursor().column == 10 && session->Cursor().visible;
  })) << session->Dump();
  // Field from column 10 to the window's right column 71: 62 columns, two rows
  // cleared in black.
  EXPECT_EQ(session->CellAt(10, 16).BackgroundColour(), 0);
  EXPECT_EQ(session->CellAt(71, 17).BackgroundColour(), 0);
  EXPECT_EQ(session->CellAt(9, 16).BackgroundColour(), 7);
  EXPECT_EQ(session->Cursor().row, 16);
  EXPECT_EQ(session->Cursor().shape, CursorShape::kUnderline);

  std::string text;
  for (int i = 0; i < 65; ++i) text.push_back(static_cast<char>('a' + i % 26));
  ASSERT_TRUE(session->TypeText(text));
  // 65 characters, cursor after them: characters 5..65 in columns 10..70.
  ASSERT_TRUE(session->WaitFor([&] { return session->Cursor().column == 71; })) << session->Dump();
  EXPECT_EQ(session->Text(10, 16, 62), text.substr(4) + " ");
  EXPECT_EQ(session->Text(10, 17, 62), std::string(62, ' '));

  ASSERT_TRUE(session->Type(Named(KeyName::kHome)));
  ASSERT_TRUE(session->WaitFor([&] { return session->Cursor().column == 10; })) << session->Dump();
  EXPECT_EQ(session->Text(10, 16, 62), text.substr(0, 62));

  ASSERT_TRUE(session->Type(Named(KeyName::kEnter)));
  ASSERT_TRUE(session->WaitForText(ui_demo::kResultRow, "Input 1: " + text)) << session->Dump();
  EXPECT_FALSE(session->Cursor().visible);
  // The box over the field is gone again.
  EXPECT_EQ(session->CellAt(10, 16).BackgroundColour(), 1);
}

// Bytes in video memory are glyphs, whatever they are: the escape, CSI and
// bell codes of code page 437 must not reach the terminal as controls.
TEST(UiScreen, ControlBytesInVideoMemoryAreDrawnAsGlyphs) {
  for (Terminal terminal : {Terminal::kXterm, Terminal::kKitty, Terminal::kRxvt}) {
    SCOPED_TRACE(TerminalName(terminal));
    auto session = Start({"--noclock"}, terminal);
    ASSERT_TRUE(Ready(*session)) << session->Dump();
    EXPECT_EQ(StrayControls(session->Output()), std::vector<std::string>{});
    std::size_t mark = session->Output().size();
    int bells = session->Bells();
    ASSERT_TRUE(session->Type(Char(U'4')));
    ASSERT_TRUE(session->WaitFor([&] { return session->CellAt(17, 21).cp437 == 0x1B; }))
        << session->Dump();
    EXPECT_EQ(session->Cp437Text(17, 21, 4), std::string("\x1B\x9B\x07 ", 4));
    EXPECT_EQ(session->CellAt(17, 21).code_point, U'\u2190');
    EXPECT_EQ(session->CellAt(19, 21).code_point, U'\u2022');
    EXPECT_EQ(session->CellAt(20, 21).BackgroundColour(), 1);
    EXPECT_EQ(StrayControls(session->OutputSince(mark)), std::vector<std::string>{});
    EXPECT_EQ(session->Bells(), bells);
  }
}

TEST(UiScreen, ClockShowsTheTimeOnceASecond) {
  auto session = Start({});
  ASSERT_TRUE(Ready(*session)) << session->Dump();
  const std::regex time("([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]");
  auto clock = [&] { return session->Text(73, 25, 8); };
  ASSERT_TRUE(session->WaitFor([&] { return std::regex_match(clock(), time); })) << session->Dump();
  for (int column = 73; column <= 80; ++column) {
    EXPECT_EQ(session->CellAt(column, 25).ForegroundColour(), 14);
    EXPECT_EQ(session->CellAt(column, 25).BackgroundColour(), 1);
  }
  std::string first = clock();
  ASSERT_TRUE(session->WaitFor([&] { return clock() != first; }, milliseconds(2500)));
  EXPECT_TRUE(std::regex_match(clock(), time)) << clock();

  auto quiet = Start({"--noclock"});
  ASSERT_TRUE(Ready(*quiet)) << quiet->Dump();
  EXPECT_FALSE(quiet->WaitFor([&] { return quiet->Text(73, 25, 8) != std::string(8, ' '); },
                              milliseconds(1500)));
}

TEST(UiScreen, SaverFadesToBlackAndTheWakingKeyIsDropped) {
  auto session = Start({"--saver=1"});
  ASSERT_TRUE(Ready(*session)) << session->Dump();
  auto all_black = [&] {
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        Cell cell = session->CellAt(column, row);
        if (cell.foreground != Rgb{} || cell.background != Rgb{}) return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(session->WaitFor(all_black, milliseconds(6000))) << session->Dump();

  // The key that wakes the screen would switch the bar; it is thrown away.
  ASSERT_TRUE(session->Type(Char(U'1')));
  // The colours come back in one frame, which may reach the terminal in more
  // than one read: both rows are waited for.
  ASSERT_TRUE(session->WaitFor([&] {
    return session->CellAt(40, 15).background == TextColourRgb(1) &&
           session->CellAt(40, 24).background == TextColourRgb(7);
  })) << session->Dump();
  EXPECT_EQ(session->Text(2, 4, 14), "Bar: Flex main");
  EXPECT_EQ(ui_demo::KeyShown(*session), "Key: -- --");

  ASSERT_TRUE(session->Type(Char(U'1')));
  EXPECT_TRUE(session->WaitForText(4, "Bar: Flash main")) << session->Dump();
}

}  // namespace
}  // namespace e2e
