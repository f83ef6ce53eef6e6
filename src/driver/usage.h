// The usage screen and the option errors.
//
// write_usage_screen(): writes the usage screen (showing the current settings as defaults) to
//   standard error.
// usage(): the usage screen, then exit status 0 (-h).
// option_error(first, object, last): "** ERROR:\n  " + the three pieces + "\n", the usage screen,
//   exit status 1.
#pragma once

namespace dorv {

void write_usage_screen();
[[noreturn]] void usage();
[[noreturn]] void option_error(const char* first, const char* object, const char* last);

}  // namespace dorv
