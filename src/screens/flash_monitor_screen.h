#pragma once
// The box's notices while the program waits for a key: FlashRequestMonitor,
// the idle procedure of every key wait, watches the box's text and opens a
// message box over whatever screen is showing.
//
// The notices watched (match positions and the two flags) are the
// program's, one box's, for the whole run; a flag, once set, stays set until
// one of the message boxes resets it.

#include "flash/flash_monitor.h"
#include "link/box_session.h"
#include "ui/key_wait.h"

namespace screens {

// The idle procedure of the key waits: everything the session's box has
// sent up to the first complete notice, then the message box it asks for.
// Returns at once when no character is waiting and neither flag is set.
void FlashRequestMonitor(boxlink::BoxSession& session);
// FlashRequestMonitor on the session, as a key wait takes it.
ui::IdleProcedure FlashMonitorIdle(boxlink::BoxSession& session);

// The attention box while the box flashes a radio: waits up to 60 s for the
// box's prompt, showing its progress, then for a key or a new notice.
void ShowFlashingAttention(boxlink::BoxSession& session);
// The information box for a radio that asks for software.
void ShowFlashRequestInfo(boxlink::BoxSession& session);

// The notices the program has seen.
flash::FlashNotices& ProgramFlashNotices();
bool FlashingStarted();
bool FlashRequested();
// Both match positions and both flags to 0, as at program start.
void ResetFlashMonitor();

}  // namespace screens
