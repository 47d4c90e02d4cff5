// Layout files from arbitrary text: one that parses has columns inside its
// record, none of them over another outside a variant part, names that
// their JSON paths spell, and a flat form (TYPE@OFFSET:NAME, as the layout
// command's table gives each) that reads back as the same columns (but for
// enumerations and sets of them, whose values' names have none). One that
// does not parse fails with its place: SOURCE:LINE:COLUMN.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "failures/failure.h"
#include "fuzz_check.h"
#include "records/columns.h"
#include "records/layout_file.h"

using namespace real48tool;

namespace {

std::string nameOfPath(const Column& column) {
    std::string name;
    for (const PathStep& step : column.path) {
        if (step.name.empty()) {
            name += "[" + std::to_string(step.index) + "]";
        } else {
            name += (name.empty() ? "" : ".") + step.name;
        }
    }
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Layout layout;
    try {
        layout = parseLayoutFile(text, "fuzz");
    } catch (const Failure& why) {
        const std::string_view message = why.what();
        REQUIRE(why.status() == usageFailure && message.starts_with("fuzz:"));
        const std::size_t line = message.find_first_not_of("0123456789", 5);
        REQUIRE(line > 5 && line != std::string_view::npos && message[line] == ':');
        const std::size_t column = message.find_first_not_of("0123456789", line + 1);
        REQUIRE(column > line + 1 && column != std::string_view::npos && message.substr(column, 2) == ": ");
        return 0;
    }
    REQUIRE(!layout.columns.empty() && layout.recordSize > 0);
    // No byte is in two columns but for those of variant parts.
    std::vector<std::pair<std::int64_t, std::int64_t>> fixed;
    for (const Column& column : layout.columns) {
        if (!column.condition)
            fixed.emplace_back(column.offset, column.offset + static_cast<std::int64_t>(column.size()));
    }
    std::sort(fixed.begin(), fixed.end());
    for (std::size_t k = 1; k < fixed.size(); ++k) REQUIRE(fixed[k - 1].second <= fixed[k].first);
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        const Column& column = layout.columns[i];
        REQUIRE(column.offset >= 0 && column.offset + static_cast<std::int64_t>(column.size()) <= layout.recordSize);
        REQUIRE(nameOfPath(column) == column.name);
        if (column.condition)
            REQUIRE(column.condition->tag < i &&
                    kindOf(layout.columns[column.condition->tag].type) != ColumnKind::real48);
        // Enumerations and sets of them have no flat form: their names are the layout's.
        if (column.names) {
            REQUIRE(!column.names->values.empty());
            continue;
        }
        const Column flat = parseColumn(typeName(column) + "@" + std::to_string(column.offset) + ":" + column.name);
        REQUIRE(flat.type == column.type && flat.capacity == column.capacity && flat.offset == column.offset &&
                flat.name == column.name);
    }
    return 0;
}
