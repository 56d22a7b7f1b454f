#include "cli/info_command.h"

#include "cli/output.h"
#include "cli/port_box.h"
#include "radio/write_journal.h"
#include "util/hex_text.h"

namespace cli {

namespace {

// What vexo says of the run: nothing while the radio comes on, the reason of
// a failure on standard error.
class InfoReports : public radio::RadioInfoObserver {
 public:
  void Outcome(bool succeeded, std::string_view text) override {
    if (!succeeded) Complain(text);
  }
};

}  // namespace

std::string InformationText(const RadioInformation& information) {
  const radio::RadioVersion& version = information.version;
  std::string text = "Call Processor : " + version.CallProcessor + "\n";
  text += "Modem DSP's    : " + version.ModemDsp + "\n";
  text += "Speech Coder   : " + version.SpeechCoder + "\n";
  if (information.fault_text.empty()) {
    text += "No error information stored in Radio.\n";
  } else {
    text += "Fault code: " + util::HexByte(version.FaultCode) + "/" +
            util::HexByte(version.FaultSub) + "\n";
    text += "Fault description: " + information.fault_text + "\n";
  }
  if (information.sim_locked) {
    text += *information.sim_locked ? "Radio is SIM-Locked.\n" : "Radio is not SIM-Locked.\n";
  }
  text += "Connected to VEXO-Box ver. " + version.BoxVersion + "\n";
  return text;
}

std::string InformationJson(const RadioInformation& information, std::string_view port) {
  const radio::RadioVersion& version = information.version;
  std::string json = "{\"schema\":" + std::to_string(kJsonSchema);
  json += ",\"port\":" + radio::JsonString(port);
  json += ",\"call_processor\":" + radio::JsonString(version.CallProcessor);
  json += ",\"modem_dsp\":" + radio::JsonString(version.ModemDsp);
  json += ",\"speech_coder\":" + radio::JsonString(version.SpeechCoder);
  json += ",\"box_version\":" + radio::JsonString(version.BoxVersion);
  json += ",\"fault_code\":\"" + util::HexByte(version.FaultCode) + "\"";
  json += ",\"fault_sub\":\"" + util::HexByte(version.FaultSub) + "\"";
  json += ",\"fault_text\":" + radio::JsonString(information.fault_text);
  json += ",\"sim_locked\":";
  json += information.sim_locked ? (*information.sim_locked ? "true" : "false") : "null";
  return json + "}";
}

ExitStatus RunInfo(boxlink::BoxSession& session, bool json) {
  RadioInformation information;
  InfoReports reports;
  if (radio::ReadRadioInformation(session, information, reports) != radio::InfoOutcome::kRead) {
    return ExitStatus::kFailed;
  }
  const std::string text =
      json ? InformationJson(information, PortDevice()) : InformationText(information);
  Say(json ? text : text.substr(0, text.size() - 1));
  return ExitStatus::kOk;
}

}  // namespace cli
