#include "platform/serial.h"

#include <cstdlib>

namespace platform {

struct SerialPort::State {
  std::string device;
  std::uint16_t status = kSerialNotOpen;
  LineSettings settings;
  FlowControl flow = FlowControl::kOff;
};

std::string_view SerialStatusText(std::uint16_t) { return "Unknown error"; }

std::string ComPortDevice(int port_number) {
  if (port_number < 1 || port_number > 4) return {};
  std::string name = "VEXO_COM" + std::to_string(port_number);
  const char* value = std::getenv(name.c_str());
  if (value != nullptr && *value != '\0') return value;
  return "/dev/ttyS" + std::to_string(port_number - 1);
}

SerialPort::SerialPort() : state_(std::make_unique<State>()) {}
SerialPort::~SerialPort() { Close(); }
bool SerialPort::Open(std::string_view, const LineSettings&) { return false; }
void SerialPort::Close() {}
bool SerialPort::IsOpen() const { return false; }
bool SerialPort::LineLost() const { return false; }
const std::string& SerialPort::Device() const { return state_->device; }
std::uint16_t SerialPort::Status() const { return state_->status; }
bool SerialPort::SetBaud(std::int32_t) { return false; }
std::int32_t SerialPort::Baud() const { return state_->settings.baud; }
void SerialPort::SetDtr(ModemLine) {}
void SerialPort::SetRts(ModemLine) {}
void SerialPort::SetFlowControl(FlowControl mode, int, int) { state_->flow = mode; }
FlowControl SerialPort::Flow() const { return state_->flow; }
void SerialPort::PutByte(std::uint8_t) {}
void SerialPort::PutString(std::span<const std::uint8_t>) {}
void SerialPort::PutString(std::string_view) {}
std::uint8_t SerialPort::GetByte() { return 0; }
std::uint8_t SerialPort::GetByte(int) { return 0; }
bool SerialPort::ByteReady() { return false; }
bool SerialPort::TransmitterReady() { return true; }
bool SerialPort::TransmitterEmpty() { return true; }
void SerialPort::FlushInput() {}
void SerialPort::WaitInput(int) {}
void SerialPort::WaitOutput(int) {}
int SerialPort::InputCount() const { return 0; }

}  // namespace platform
