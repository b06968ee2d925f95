#pragma once
// Text from outside (a server's answers, stream addresses) on its way to the
// console: a terminal must not take any of it as a control sequence.
//
// Threads: any; no shared state.
#include <string>
#include <string_view>

namespace zv {

// Printable as is; control characters (C0, DEL, C1) and bytes that are not
// UTF-8 become escapes such as \n, \x1b or \u009b. Backslashes are doubled so
// that an escape cannot be forged.
std::string consoleText(std::string_view text);

// An address for the console: its query and fragment, which may carry a
// token, are masked ("http://h/p.m3u8?***"), and the rest escaped as above.
std::string consoleAddress(std::string_view address);

}  // namespace zv
