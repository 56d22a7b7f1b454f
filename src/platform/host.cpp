#include "platform/host.h"

#include "platform/fake_host.h"

namespace platform {

namespace {

Host*& HostSlot() {
  static Host* host = nullptr;
  return host;
}

Host& DefaultHost() {
  static FakeHost host;
  return host;
}

}  // namespace

Host& CurrentHost() {
  Host* host = HostSlot();
  return host ? *host : DefaultHost();
}

void SetHost(Host* host) { HostSlot() = host; }

}  // namespace platform
