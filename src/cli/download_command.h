#pragma once
// vexo download: the dialogue of Enter in Flash-mode without its questions
// (code already in the box is overwritten): the flash RAM cleared, the
// fastest line speed the box confirms, the record load with a progress bar
// on standard error when that is a terminal, the box's checksum compared
// with the one sent, and both ends back at 9600 baud.

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/invocation.h"
#include "flash/flash_download.h"
#include "link/box_session.h"

namespace cli {

// The bar as it stands after bytes_read of size: "Loading S Records
// [####....]  45%", 40 cells wide.
std::string ProgressBar(std::int64_t bytes_read, std::int64_t size);

ExitStatus RunDownload(boxlink::BoxSession& session, std::string_view path);

}  // namespace cli
