#include "screens/run_screen.h"

#include "ui/screen.h"

namespace screens {

void CursorReports::Text(std::string_view text) { ui::Write(text); }

void CursorReports::Line(std::string_view text) { ui::WriteLine(text); }

}  // namespace screens
