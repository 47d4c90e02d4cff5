/*
 * Maps a flat list of columns to the nested members of a JSON row and back. For writing,
 * appendBetween compares the paths of two neighbouring cells and appends the punctuation and
 * member names between them. For reading, the JsonPaths constructor builds a tree whose node 0 is
 * the row itself; member finds a top-level node, and cells follows a nested value's events from
 * there down to the leaves. Nodes refer to each other by index in nodes_, with none for no node.
 */
#include "records/json_paths.h"

#include <algorithm>
#include <span>

#include "records/jsonl.h"

namespace real48tool {

std::vector<PathStep> pathOf(const Column& column) {
    if (!column.path.empty()) return column.path;
    return {PathStep{column.name, 0}};
}

// From grid[0].x to grid[1].x only the step "grid" is shared, so the text is '},{"x":': the first
// element closes, the array stays open and the second element opens.
void appendBetween(const std::vector<PathStep>& from, const std::vector<PathStep>& to, std::string& out) {
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    // Step j of a path is a member of an object, or an element of an array,
    // opened at step j - 1.
    for (std::size_t j = from.size(); j-- > common + 1;) out += from[j].name.empty() ? ']' : '}';
    // At the end of the row nothing is shared, so everything below the top level has been closed
    // by now.
    if (to.empty()) return;
    out += ',';
    for (std::size_t j = common; j < to.size(); ++j) {
        if (!to[j].name.empty()) {
            appendJsonString(to[j].name, out);
            out += ':';
        }
        // The kind of the next step decides the bracket: an index needs an array, a name an
        // object.
        if (j + 1 < to.size()) out += to[j + 1].name.empty() ? '[' : '{';
    }
}

// Walks each column's path from the root, reusing the nodes that earlier columns made and adding
// the rest. The last node reached becomes the column's leaf.
JsonPaths::JsonPaths(const std::vector<Column>& columns) : nodes_(1) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::vector<PathStep> path = pathOf(columns[i]);
        nested_ = nested_ || path.size() > 1;
        std::size_t node = 0;
        for (const PathStep& step : path) {
            std::size_t next = none;
            if (step.name.empty()) {
                Node& array = nodes_[node];
                // The first element met sets the base, so an array from 1 keeps index 1 at
                // position 0. New elements are appended, so columns must bring the indexes in
                // rising order without gaps.
                if (array.elements.empty()) array.first = step.index;
                const auto k = static_cast<std::size_t>(step.index - array.first);
                if (k < array.elements.size()) next = array.elements[k];
            } else {
                next = child(node, step.name);
            }
            if (next == none) {
                next = nodes_.size();
                Node made;
                const Node& parent = nodes_[node];
                made.name = step.name.empty() ? parent.name + "[" + std::to_string(step.index) + "]"
                            : node == 0       ? step.name
                                              : parent.name + "." + step.name;
                made.array = false;
                nodes_.push_back(std::move(made));
                // Fetched again because push_back may have moved the nodes, leaving earlier
                // references dangling.
                Node& owner = nodes_[node];
                if (step.name.empty()) {
                    owner.array = true;
                    owner.elements.push_back(next);
                } else {
                    // The names stay sorted, which the binary search in child relies on.
                    const auto at =
                        std::lower_bound(owner.names.begin(), owner.names.end(), step.name,
                                         [](const auto& entry, const std::string& name) { return entry.first < name; });
                    owner.names.insert(at, {step.name, next});
                }
            }
            node = next;
        }
        nodes_[node].column = i;
    }
}

std::size_t JsonPaths::child(std::size_t node, std::string_view name) const {
    const auto& names = nodes_[node].names;
    const auto at = std::lower_bound(names.begin(), names.end(), name,
                                     [](const auto& entry, std::string_view wanted) { return entry.first < wanted; });
    return at != names.end() && at->first == name ? at->second : none;
}

namespace {

std::string_view whatIs(const JsonEvent& event) {
    if (event.kind == JsonEvent::Kind::object) return "an object";
    if (event.kind == JsonEvent::Kind::array) return "an array";
    switch (event.value) {
        case JsonValue::Kind::string: return "a string";
        case JsonValue::Kind::number: return "a number";
        case JsonValue::Kind::boolean: return "true or false";
        default: return "null";
    }
}

}  // namespace

// Keeps a stack of open containers and, in target, the node that the next value belongs to. A name
// event sets target inside an object; inside an array the element counter does.
bool JsonPaths::cells(std::size_t node, const JsonEvent* events, std::size_t count, std::vector<Cell>& cells,
                      std::string& at, std::string& why) const {
    cells.clear();
    // The open objects and arrays: their nodes (none: passed over) and the
    // next element's index.
    struct Open {
        std::size_t node;
        std::size_t next;
        std::size_t cell;  // a leaf's cell that the object or array is (a set's members), or none
    };
    thread_local std::vector<Open> open;  // kept from row to row
    // A row refused halfway returns with entries still on the stack, so it is emptied here.
    open.clear();
    std::size_t target = node;  // the node of the value that comes next
    for (const JsonEvent& event : std::span(events, count)) {
        if (event.kind == JsonEvent::Kind::end) {
            // Only the end event brings the whole text of a container, so the cell added at its
            // opening is completed here.
            if (open.back().cell != none) cells[open.back().cell].text = event.text;
            open.pop_back();
            continue;
        }
        if (event.kind == JsonEvent::Kind::name) {
            const std::size_t owner = open.back().node;
            target = owner == none ? none : child(owner, event.text);
            continue;
        }
        // Elements of an array have no name event to reset target, so inside a passed-over array
        // it would otherwise still be the node of an earlier value.
        if (!open.empty() && open.back().node == none) target = none;  // inside what is passed over
        if (!open.empty() && open.back().node != none && nodes_[open.back().node].array) {
            const Node& array = nodes_[open.back().node];
            const std::size_t k = open.back().next++;
            // Only a surplus is an error; for missing elements there are simply no cells.
            if (k >= array.elements.size()) {
                at = array.name;
                why = "more than its " + std::to_string(array.elements.size()) + " elements";
                return false;
            }
            target = array.elements[k];
        }
        const bool container = event.kind != JsonEvent::Kind::value;
        if (target != none) {
            const Node& wanted = nodes_[target];
            if (wanted.column != none) {
                // The cell takes a view, not a copy, so it is good only while the text behind the
                // events lives.
                cells.push_back({wanted.column, container ? JsonValue::Kind::nested : event.value, event.text});
            } else if (!container || wanted.array != (event.kind == JsonEvent::Kind::array)) {
                at = wanted.name;
                why =
                    std::string(whatIs(event)) + ", where the layout has " + (wanted.array ? "an array" : "an object");
                return false;
            }
        }
        // A leaf given an object or array takes its whole text (the caller
        // refuses it but for a set's array); what is inside is passed over.
        if (container) {
            const bool leaf = target != none && nodes_[target].column != none;
            // For a leaf the node is none, so its contents are skipped, while the index of the
            // cell just added is kept for the end event.
            open.push_back({target != none && !leaf ? target : none, 0, leaf ? cells.size() - 1 : none});
        }
    }
    return true;
}

}  // namespace real48tool
