#pragma once
// What every command's screen does with the plain reports of its run: text
// and lines at the cursor of the work box, as the full-screen program
// shows them. A screen with more to show derives from this one.

#include <string_view>

#include "link/run_observer.h"

namespace screens {

class CursorReports : public boxlink::RunObserver {
 public:
  void Text(std::string_view text) override;
  void Line(std::string_view text) override;
};

}  // namespace screens
