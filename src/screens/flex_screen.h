#pragma once
// Flexing as the browser shows it (Enter, Ctrl+Enter): its own box with the
// run's notices, a "Loc." line for each refused write, the summary and, on
// F1 after a failure, the counts.

#include <string_view>

#include "flex/flex_radio.h"
#include "link/box_session.h"

namespace screens {

// What every screen of a flexing shows of its run: the text and the undo
// file's notices at the cursor of the window it runs in.
class FlexCursorReports : public flex::FlexObserver {
 public:
  void Text(std::string_view text) override;
  void Line(std::string_view text) override;
  void LineApart(std::string_view text) override;
};

// The run in its box, through to the key that closes it; every way out
// pops the window it pushed.
flex::FlexReport FlexRadioScreen(boxlink::BoxSession& session, std::string_view path,
                                 const flex::FlexOptions& options);

}  // namespace screens
