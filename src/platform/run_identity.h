#pragma once
// Who and where a run is, for the records the programs keep of their runs
// (the journal of writes, the production log): the station's host name, the
// user, an id of the run, and paths made absolute, so that records gathered
// from several stations of a line still say which run of which station did
// what to which file.

#include <string>
#include <string_view>

namespace platform {

// The host name; empty when the system gives none.
std::string StationName();
// The name of the effective user, from the user database, else $USER or
// $LOGNAME, else the user id as a number.
std::string UserName();
// 32 lower-case hex digits drawn from the system's random source: one id a
// run that no other run shares.
std::string NewRunId();
// `path` as an absolute path, lexically (links are not resolved): a relative
// one is taken from the current directory. Empty stays empty.
std::string AbsolutePath(std::string_view path);

}  // namespace platform
