#pragma once
// Reads what a program sent to its terminal the way a terminal would and
// reports every byte that is not text or part of a complete CSI sequence:
// bells, other control codes, an ESC that starts no CSI, C1 codes such as 9Bh
// outside a UTF-8 character, broken UTF-8. Text the program draws from video
// memory must never contain any of these.

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// One line per finding, with its offset, for failure messages; empty when
// the output is clean.
std::vector<std::string> StrayControls(std::string_view output);

// The CSI sequences in the output, as "CSI <parameters><final>" with the
// introducer left out ("?25l", "1;1H", ">27u"), in order.
std::vector<std::string> CsiSequences(std::string_view output);

}  // namespace e2e
