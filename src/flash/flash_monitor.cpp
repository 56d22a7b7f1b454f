#include "flash/flash_monitor.h"

namespace flash {

bool NoticeMatcher::Offer(std::uint8_t character) {
  (void)character;
  return false;
}

void FlashRequestMonitor() {}
void WatchFlashMessages() {}
void ShowFlashingAttention() {}
void ShowFlashRequestInfo() {}
bool FlashingStarted() { return false; }
bool FlashRequested() { return false; }
void ResetFlashMonitor() {}

}  // namespace flash
