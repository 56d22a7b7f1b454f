// The control: every layer below flex is in view.
#include "flex/flex_file.h"
#include "link/frame.h"
#include "platform/video.h"
#include "radio/radio_access.h"
#include "ui/screen.h"
#include "util/settings.h"
