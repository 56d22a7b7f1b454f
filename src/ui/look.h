#pragma once
// The look of the program in one place: the colours each part of a screen
// has, the styles of its framed boxes, and the two bottom rows.

#include <cstdint>
#include <string_view>

#include "ui/colours.h"
#include "ui/screen.h"

namespace ui {

// --- Colour roles ----------------------------------------------------------

// A box where a command does its work: yellow frame, white title, black text
// on light grey.
inline constexpr int kWorkFrameColour = colours::kYellow;
inline constexpr int kWorkTitleColour = colours::kWhite;
inline constexpr int kWorkBackground = colours::kLightGrey;
inline constexpr int kWorkTextColour = colours::kBlack;
// A note over the file list (a file's info line, the browser's note): light
// blue frame and light grey title on blue.
inline constexpr int kNoteFrameColour = colours::kLightBlue;
inline constexpr int kNoteTitleColour = colours::kLightGrey;
inline constexpr int kNoteBackground = colours::kBlue;

// --- Box styles ------------------------------------------------------------

inline constexpr std::uint8_t kSingleFrame = 0;

struct BoxStyle {
  int frame_colour;
  int title_colour;
  int background;
  std::uint8_t frame;  // kSingleFrame or kDoubleFrame
  Shadow shadow;

  constexpr BoxStyle WithShadow(Shadow other) const {
    BoxStyle style = *this;
    style.shadow = other;
    return style;
  }
};

inline constexpr BoxStyle kWorkBox{kWorkFrameColour, kWorkTitleColour, kWorkBackground,
                                   kDoubleFrame, Shadow::kDrop};
// The EEPROM editor's grid: the work box on blue.
inline constexpr BoxStyle kEditorBox{kWorkFrameColour, kWorkTitleColour, colours::kBlue,
                                     kDoubleFrame, Shadow::kDrop};
inline constexpr BoxStyle kNoteBox{kNoteFrameColour, kNoteTitleColour, kNoteBackground,
                                   kSingleFrame, Shadow::kDrop};
inline constexpr BoxStyle kQuestionBox{colours::kYellow, colours::kWhite, colours::kBlack,
                                       kDoubleFrame, Shadow::kDrop};
inline constexpr BoxStyle kHelpBox{colours::kYellow, colours::kWhite, colours::kGreen, kSingleFrame,
                                   Shadow::kDrop};
// Remote control: the radio's case in light blue, its display in black.
inline constexpr BoxStyle kRemoteControlBox{colours::kBlack, colours::kBlack, colours::kLightBlue,
                                            kDoubleFrame, Shadow::kDrop};
inline constexpr BoxStyle kRadioDisplayBox{colours::kBlack, colours::kWhite, colours::kBlack,
                                           kDoubleFrame, Shadow::kDrop};

// The box at x1, y1 to x2, y2 in a style; see the DrawBox of screen.h.
inline void DrawBox(int x1, int y1, int x2, int y2, const BoxStyle& style, std::string_view title) {
  DrawBox(x1, y1, x2, y2, style.frame_colour, style.title_colour, style.background, title,
          style.frame, style.shadow);
}

// --- The two bottom rows ---------------------------------------------------

// The key bar: red key names and black captions on light grey.
inline constexpr int kKeyBarRow = 24;
inline constexpr int kKeyBarBackground = colours::kLightGrey;
inline constexpr int kKeyLabelColour = colours::kRed;
inline constexpr int kKeyCaptionColour = colours::kBlack;
// The hint line, white on blue; the clock stands at its right end, and a
// download's progress bar takes the whole row while it runs.
inline constexpr int kHintRow = 25;
inline constexpr int kHintBackground = colours::kBlue;
inline constexpr int kHintColour = colours::kWhite;

}  // namespace ui
