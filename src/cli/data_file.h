#pragma once
// FILE of the command line, found as the file browser finds its files: in
// the data directory, by the name the browser lists (eight characters at
// most, the short alias of a long name included) or by the file's own name,
// with or without the extension of its kind; otherwise as a path.

#include <string>
#include <string_view>

namespace cli {

// The path of the file, or empty when neither the data directory nor the
// path leads to a regular file. A FILE with a "/" in it is a path only.
// `extension` is the kind's, with its dot (".FLX", ".HEX").
std::string FindDataFile(std::string_view file, std::string_view data_directory,
                         std::string_view extension);

}  // namespace cli
