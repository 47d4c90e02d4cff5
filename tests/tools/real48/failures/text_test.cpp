// Input shown back in a message: cut at the echo limit (names whole) and
// every byte that is not printable ASCII escaped.
#include "failures/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Quoted, EscapesAndCutsAtTheLimit) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"", "''"},
        {"plain text", "'plain text'"},
        {"back\\slash", "'back\\\\slash'"},
        {std::string("\0\x1b[2J\x7f\x80\xff", 8), "'\\x00\\x1B[2J\\x7F\\x80\\xFF'"},
        {std::string(40, 'a'), "'" + std::string(40, 'a') + "'"},
        {std::string(41, 'a'), "'" + std::string(40, 'a') + "'..."},
    };
    for (const Case& c : cases) EXPECT_EQ(real48tool::quoted(c.text), c.shown);
    EXPECT_EQ(real48tool::quotedWhole(std::string(41, 'a') + "\n"), "'" + std::string(41, 'a') + "\\x0A'");
}

}  // namespace
