#pragma once
// What a command asks of the main loop when it returns to the browser:
// program-wide flags, cleared by the browser as it opens.

namespace app {

// The program is to end.
bool& QuitRequested();
// The data directory is to be scanned again (a file was created or the mode
// switched).
bool& RescanRequested();

}  // namespace app
