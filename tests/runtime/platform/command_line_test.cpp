// The Windows command line split into main's arguments, with the system's
// C run-time libraries' rules, here on any machine: the splitting makes no
// call of the system.
#include "runtime/platform/windows/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using runtime::platform::windows::splitCommandLine;

// Splits a copy, as the splitter works in the text it is given. The array starts out full of
// pointers that are not null, so the check of the final null cannot pass by accident.
std::vector<std::string> split(const std::string& line, std::size_t room = 64) {
    std::string text = line;
    std::vector<char*> arguments(room, reinterpret_cast<char*>(1));
    const int count = splitCommandLine(text.data(), arguments.data(), room);
    EXPECT_EQ(arguments[static_cast<std::size_t>(count)], nullptr) << "a null after the last";
    return {arguments.begin(), arguments.begin() + count};
}

using Arguments = std::vector<std::string>;

// In the program name a backslash is plain, even before a quote. In later arguments three
// backslashes and a quote give one backslash and a literal quote, while four give two backslashes
// and open a quoted part. A doubled quote inside quotes gives one quote and stays inside. An empty
// line still gives one empty argument.
TEST(CommandLineTest, SplitsAsTheSystemsCRunTimeDoes) {
    const struct {
        std::string line;
        Arguments arguments;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"prog", {"prog"}},
        {"", {""}},
        {"prog  a\t b  ", {"prog", "a", "b"}},
        {" a", {"", "a"}},
        {"\"C:\\Program Files\\prog.exe\" x", {"C:\\Program Files\\prog.exe", "x"}},
        {"C:\\dir\\\"quoted\"\\prog.exe", {"C:\\dir\\quoted\\prog.exe"}},
        {"prog \"abc\" d e", {"prog", "abc", "d", "e"}},
        {"prog a\\\\b d\"e f\"g h", {"prog", "a\\\\b", "de fg", "h"}},
        {"prog a\\\\\\\"b c d", {"prog", "a\\\"b", "c", "d"}},
        {"prog a\\\\\\\\\"b c\" d e", {"prog", "a\\\\b c", "d", "e"}},
        {"prog a\"b\"\" c d", {"prog", "ab\" c d"}},
        {"prog \"\" \"\"", {"prog", "", ""}},
        {"prog trailing\\", {"prog", "trailing\\"}},
        {"prog \xC3\xA9t\xC3\xA9", {"prog", "\xC3\xA9t\xC3\xA9"}},
    };
    for (const auto& item : cases) EXPECT_EQ(split(item.line), item.arguments) << item.line;
}

// The room includes the final null: 3 leaves space for two arguments, 1 for none.
TEST(CommandLineTest, TakesNoMoreArgumentsThanItHasRoomFor) {
    EXPECT_EQ(split("prog a b c", 3), (Arguments{"prog", "a"}));
    EXPECT_EQ(split("prog a b c", 1), Arguments{});
}

}  // namespace
