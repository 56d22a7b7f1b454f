#pragma once
// The program's end on every way out: the exit handler at the head of the
// exit-procedure chain, the fatal end below the application, the radio
// switched off and the exit code.

namespace app {

// Restores the DOS screen, palette, blinking and the underline cursor, and
// closes the program's port. Runs on every way out once installed.
void ExitHandler();
// Puts ExitHandler at the head of the exit-procedure chain.
void InstallExitHandler();

// What the layers below do when the program cannot go on (a termination
// signal, the terminal gone, no screen level left): the exit procedures run
// and the program ends, exit code 0.
void InstallFatalEnd();

// The radio is switched off when it is on: one power-key tap.
void SwitchRadioOff();

// Runs the exit procedures (ExitHandler, then the terminal given back and the
// kept standard output printed) and gives the exit code, always 0.
int EndProgram();

}  // namespace app
