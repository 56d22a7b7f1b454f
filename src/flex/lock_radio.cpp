#include "flex/lock_radio.h"

#include <algorithm>

#include "platform/clock.h"
#include "radio/eeprom_element.h"
#include "radio/radio_access.h"

namespace flex {

namespace {

// A radio that had to be switched on needs this long before it is read.
constexpr int kStartUpMs = 700;

// The flexing is silent but for the undo notices, which stay beside the
// lock's own lines.
class UndoNotices : public FlexObserver {
 public:
  explicit UndoNotices(FlexObserver& lock) : lock_(lock) {}
  void Line(std::string_view text) override { lock_.Line(text); }
  void LineApart(std::string_view text) override { lock_.LineApart(text); }

 private:
  FlexObserver& lock_;
};

LockResult FlexLockFile(boxlink::BoxSession& session, const LockOptions& options,
                        FlexObserver& observer) {
  observer.Text("Flexing Lock-data to radio...");
  UndoNotices notices(observer);
  const bool flexed = FlexRadio(session, options.lock_path, options.flex, notices).Succeeded();
  observer.Line(flexed ? "Done!" : "Failed!, Try again");
  observer.Line("");
  return flexed ? LockResult::kLocked : LockResult::kFailed;
}

}  // namespace

// The four-iterator form of std::equal compares lengths too: 8 matching bytes, 10 bytes or an
// empty span all give false, and neither range is read past its end.
bool IsOperatorIdentification(std::span<const std::uint8_t> element_data) {
  return std::equal(element_data.begin(), element_data.end(), kOperatorIdentification.begin(),
                    kOperatorIdentification.end());
}

LockResult LockRadio(boxlink::BoxSession& session, const LockOptions& options,
                     FlexObserver& observer) {
  const int start_up_ms = radio::RadioIsOn(session) ? 0 : kStartUpMs;
  if (!radio::EnsureRadioOn(session, &observer)) {
    observer.Line(session.error_text);
    return LockResult::kRadioNotOn;
  }
  platform::DelayMilliseconds(start_up_ms);
  observer.Line("");

  radio::EepromElement identification;
  if (!radio::ReadMap1Element(session, kIdentificationElement, 1, identification)) {
    observer.Line("No response from VEXO, check connections.");
    return LockResult::kNoResponse;
  }
  if (!IsOperatorIdentification(identification.Data())) {
    observer.Line("This radio can't be locked, it's not a Sarvel radio.");
    return LockResult::kNotSarvel;
  }
  return FlexLockFile(session, options, observer);
}

}  // namespace flex
