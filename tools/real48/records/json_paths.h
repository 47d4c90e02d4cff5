// Where the cells of nested layouts stand in a JSON row: the text that
// closes and opens objects and arrays between two cells, and the way back
// from a nested member's value to the columns of its cells.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/columns.h"
#include "records/jsonl.h"
#include "records/records_in_place.h"

namespace real48tool {

// A column's path: its own, or, for a column of no nested layout, its name
// as a member of the row.
std::vector<PathStep> pathOf(const Column& column);

// Appends what comes between a cell at path from and the next at path to
// (to empty: the end of the row, but its last '}'): from's arrays and
// objects that to is not in closed, a comma, and to's opened, with its
// member names.
void appendBetween(const std::vector<PathStep>& from, const std::vector<PathStep>& to, std::string& out);

// The columns of a layout as the members of a JSON row: a tree whose
// leaves are columns, whose inner nodes are the objects and arrays of
// nested layouts.
class JsonPaths {
   public:
    explicit JsonPaths(const std::vector<Column>& columns);

    // Whether a column is inside an object or array of the row.
    bool nested() const { return nested_; }

    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    // The node of the row's member of that name; none for a member that
    // holds no column.
    std::size_t member(std::string_view name) const { return child(0, name); }
    // The column of a leaf node; none for an object or array.
    std::size_t column(std::size_t node) const { return nodes_[node].column; }

    // A cell found in a nested value: its column, its value's kind and text.
    struct Cell {
        std::size_t column;
        JsonValue::Kind kind;
        std::string_view text;
    };
    // The cells of a nested value at an inner node, from its events
    // (parseJsonLine's), into cells; members that hold no column are
    // passed over. False, with the full name of where in at and the reason
    // in why, where the value is not of the layout's shape.
    bool cells(std::size_t node, const JsonEvent* events, std::size_t count, std::vector<Cell>& cells, std::string& at,
               std::string& why) const;

   private:
    struct Node {
        std::string name;  // in full: "home", "grid[1]"
        bool array = false;
        std::int64_t first = 0;                                  // an array's first index
        std::vector<std::pair<std::string, std::size_t>> names;  // an object's members, sorted
        std::vector<std::size_t> elements;
        std::size_t column = none;
    };
    std::size_t child(std::size_t node, std::string_view name) const;
    std::vector<Node> nodes_;
    bool nested_ = false;
};

}  // namespace real48tool
