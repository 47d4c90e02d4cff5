// Input shown back to a user: cut short (names excepted) and with every byte that is not
// printable ASCII escaped, so that no input can move a terminal's cursor,
// send it control sequences or put a line end inside an answer line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace real48tool {

// At most this many bytes of an echoed text are shown, then "...".
inline constexpr std::size_t echoLimit = 40;

// The text between single quotes, cut at echoLimit bytes, each control
// character, DEL and byte above 7E written as \xHH and a backslash as \\.
std::string quoted(std::string_view text);
// The same, whole: for names the user gave, such as a file's, which are no
// text from the input.
std::string quotedWhole(std::string_view text);

}  // namespace real48tool
