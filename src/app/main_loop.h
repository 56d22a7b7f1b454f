#pragma once
// The main loop: scan the data directory, show the browser, again, until the
// technician ends the program (QuitRequested, app/main_loop_requests.h).

namespace app {

void MainLoop();

}  // namespace app
