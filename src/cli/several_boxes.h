#pragma once
// vexo flex and production with several --port: one box a port, all at once
// in one process. Each port has a thread of its own with its own host
// (platform::WorkerHost), port, session and bring-up; a box that cannot be
// reached or a radio that fails stops nothing on the other ports. What a
// port's thread says names its port at the start of every line; the
// journal and the production log are one file each for all ports, their
// lines naming the port too.
//
// flex flexes the radio of every box once (with --undo, each into an undo
// file of its own: PortUndoPath in cli/port_names.h). production runs radio after radio on
// every box, the operator answering one port's question at a time
// (RadioTurns); --count counts the radios of each port, and the end says
// each port's count. The exit status is the worst of the ports': 3 when a
// box could not be reached, else 1 when anything failed.

#include <string>
#include <string_view>

#include "cli/invocation.h"

namespace cli {

// invocation.SeveralBoxes(); path is the FILE found.
ExitStatus RunSeveralBoxes(const Invocation& invocation, std::string_view path);

}  // namespace cli
