#pragma once
// Opening the one serial port to the box, and the start-up bring-up that takes
// the box, whether it handles frames or runs its monitor at 9600, 19200 or
// 38400 baud, to the point where it answers frames at 9600 baud.

#include <cstdint>
#include <string>
#include <string_view>

namespace boxlink {

// The port's name in messages: "Com" and the number, or the device path when
// one was given.
std::string ComPortName(std::uint8_t port_number, std::string_view device_path);

// Why a port did not open, as the technician reads it: "Failed to open port
// <name>. (<the port's reason>)", and for a device the user may not use, the
// way to be let in (the dialout group) on a line of its own.
std::string OpenFailureText(std::string_view port_name, std::uint16_t status,
                            std::string_view status_text);

// Opens COM1..COM4 (platform::ComPortDevice), or device_path when it is not
// empty, at Settings().BaudRate, 8N1, XON/XOFF both ways, DTR and RTS off, and
// installs it as LinkPort. On failure the reason is written at the cursor,
// then "Press any key to continue..." and one key is read; the reason also
// goes to standard output, so that it is still there after the program; the
// caller then ends the program.
bool OpenComPort(std::uint8_t port_number, std::string_view device_path);
// The same opening without a word or a key: false with the reason as
// OpenComPort gives it ("Wrong Comport specified. Use Com1-Com4." or the
// OpenFailureText).
bool OpenLinkPort(std::uint8_t port_number, std::string_view device_path, std::string& reason);

// One attempt of the bring-up on LinkPort, as InitializeBox makes it before
// offering retry, bypass or exit: the quick frame check, then the monitor at
// 9600, 19200 or 38400 baud told to come down to 9600, then the frame check
// again. True when the box answers frames at 9600 baud.
bool BringUpAttempt();

enum class BringUp : std::uint8_t {
  kBoxAnswers,  // the box answers frames at 9600 baud
  kBypassed,    // it does not, and the technician chose to go on without it
  kEnd,         // no port, or the technician chose to end the program
};

// Saves the screen as the bottom level of the window stack (it stays there
// for the whole run), fills an empty Settings().DataDir with
// program_directory, opens the port of the settings and brings the box up,
// offering retry, bypass or exit when it does not answer.
BringUp InitializeBox(std::string_view program_directory);

}  // namespace boxlink
