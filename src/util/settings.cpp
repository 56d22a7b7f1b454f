/*
 * Keeps one settings object, built on the first call and shared by reference.
 */
#include "util/settings.h"

namespace util {

RunSettings& Settings() {
  static RunSettings settings;
  return settings;
}

}  // namespace util
