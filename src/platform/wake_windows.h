#pragma once
// Windows: what a descriptor is to the hosts' waits. A device that a host
// watches gives it an event handle as its descriptor (HandleToLong, which
// keeps every handle's value); the event is set while the device has
// something to be drained. Ctrl+C, Ctrl+Break and the console's close set
// the interrupt event, which ends the command host's waits at once, as a
// signal ends a wait in poll() on POSIX.

namespace platform {

void* DescriptorEvent(int descriptor);
int EventDescriptor(void* event);
// Manual reset; set from the console's control handler.
void* InterruptWakeEvent();

}  // namespace platform
