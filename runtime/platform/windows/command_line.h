// The arguments of a Windows command line, split as the C run-time libraries
// of the system split them for main, so that a program's argv is what a C
// program on the same command line gets. No call of the system: the start-up
// hands over the line, already in UTF-8.
//
// - The program's name, the first argument, runs to the first blank or tab
//   outside double quotes; its quotes are dropped, its backslashes kept.
// - Every later argument runs to the next blank or tab outside quotes; a
//   double quote opens or closes a quoted part and is dropped, and inside one
//   two double quotes stand for one.
// - Backslashes are kept as they are unless a double quote follows them:
//   then every two are one backslash, and an odd one left over makes the
//   quote a character of the argument.
#pragma once

#include <cstddef>

namespace runtime::platform::windows {

// Splits the line in place (each argument is no longer than the text it came
// from, and ends with a zero) and points arguments[0...] at the pieces, at
// most room - 1 of them, with a null after the last. Gives their count.
// Inlined into its one caller, the start-up, which saves the bytes of a call
// (a Windows program is held to 16 KiB).
[[gnu::always_inline]] inline int splitCommandLine(char* line, char** arguments, std::size_t room) {
    const char* in = line;
    char* out = line;
    std::size_t count = 0;
    while (count + 1 < room) {
        const bool name = count == 0;
        if (!name) {
            while (*in == ' ' || *in == '\t') ++in;
            if (*in == '\0') break;
        }
        arguments[count++] = out;
        bool quoted = false;
        for (;;) {
            std::size_t backslashes = 0;
            while (*in == '\\' && !name) ++in, ++backslashes;
            if (*in == '"') {
                for (; backslashes >= 2; backslashes -= 2) *out++ = '\\';
                if (backslashes == 1 || (quoted && !name && in[1] == '"')) {
                    // An escaped quote, or one of two inside a quoted part.
                    in += backslashes == 1 ? 1 : 2;
                    *out++ = '"';
                    continue;
                }
                quoted = !quoted;
                ++in;
                continue;
            }
            for (; backslashes > 0; --backslashes) *out++ = '\\';
            if (*in == '\0' || (!quoted && (*in == ' ' || *in == '\t'))) break;
            *out++ = *in++;
        }
        // The argument's zero stands at most where the blank after it, or
        // the line's own zero, stood.
        const bool last = *in == '\0';
        *out++ = '\0';
        if (last) break;
        ++in;
    }
    arguments[count] = nullptr;
    return static_cast<int>(count);
}

}  // namespace runtime::platform::windows
