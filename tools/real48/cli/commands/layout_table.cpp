/*
 * Shows where the columns of a record layout lie, as an aligned table or as JSON Lines.
 * layoutTable has the shared option reader build the columns, keeping --format for itself because
 * its choices differ from dump's, and passes them to table or jsonLines, which return the whole
 * text for a single write. Both find a variant field's tag by its index in the same column list,
 * so they need the complete list in its original order.
 */
#include "cli/commands/layout_table.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cli/commands/command.h"
#include "cli/system/io.h"
#include "failures/text.h"
#include "records/columns.h"
#include "records/jsonl.h"

namespace real48tool {

namespace {

// When a field of a variant part is present: "kind = 2, 7", "kind else".
std::string whenText(const std::vector<Column>& columns, const Condition& condition) {
    // The tag is an index into columns, not a name. The else form leaves out the condition's
    // values.
    std::string text = columns[condition.tag].name;
    if (condition.otherwise) return text + " else";
    text += " =";
    for (std::size_t k = 0; k < condition.values.size(); ++k) {
        text += k == 0 ? " " : ", ";
        text += std::to_string(condition.values[k]);
    }
    return text;
}

void appendPadded(std::string& out, const std::string& text, std::size_t width, bool right) {
    // Text wider than the column is kept whole; the test also keeps the unsigned subtraction from
    // wrapping around.
    const std::size_t pad = width > text.size() ? width - text.size() : 0;
    if (right) out.append(pad, ' ');
    out += text;
    if (!right) out.append(pad, ' ');
}

std::string table(const std::vector<Column>& columns, std::int64_t recordSize) {
    struct Row {
        std::string offset, size, type, name, when;
    };
    // The headings are an ordinary first row, so they count towards the widths: offsets 0 and 100
    // still get the 6 characters of "offset".
    std::vector<Row> rows = {{"offset", "size", "type", "name", "when"}};
    bool anyWhen = false;
    for (const Column& column : columns) {
        rows.push_back({std::to_string(column.offset), std::to_string(column.size()), typeName(column), column.name,
                        column.condition ? whenText(columns, *column.condition) : ""});
        // One conditional column is enough to show the "when" column, heading included; without
        // one it is left out.
        anyWhen = anyWhen || column.condition;
    }
    // There is no width for "when", which comes last and needs no padding.
    std::size_t widths[4] = {};
    for (const Row& row : rows) {
        widths[0] = std::max(widths[0], row.offset.size());
        widths[1] = std::max(widths[1], row.size.size());
        widths[2] = std::max(widths[2], row.type.size());
        widths[3] = std::max(widths[3], row.name.size());
    }
    std::string out;
    for (const Row& row : rows) {
        appendPadded(out, row.offset, widths[0], true);
        out += "  ";
        appendPadded(out, row.size, widths[1], true);
        out += "  ";
        appendPadded(out, row.type, widths[2], false);
        out += "  ";
        if (anyWhen) {
            appendPadded(out, row.name, widths[3], false);
            out += "  ";
            out += row.when;
        } else {
            // The name ends the line here, so it is not padded.
            out += row.name;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
    }
    out += "record size " + std::to_string(recordSize) + " bytes, " + std::to_string(columns.size()) + " columns\n";
    return out;
}

std::string jsonLines(const std::vector<Column>& columns, std::int64_t recordSize) {
    std::string out;
    for (const Column& column : columns) {
        out += "{\"offset\":" + std::to_string(column.offset) + ",\"size\":" + std::to_string(column.size()) +
               ",\"type\":";
        appendJsonString(typeName(column), out);
        out += ",\"name\":";
        appendJsonString(column.name, out);
        if (column.condition) {
            out += ",\"tag\":";
            appendJsonString(columns[column.condition->tag].name, out);
            // The same list of values has two meanings: under "values" the field is present for
            // them, under "other_than" for the tag's remaining values.
            out += column.condition->otherwise ? ",\"other_than\":[" : ",\"values\":[";
            for (std::size_t k = 0; k < column.condition->values.size(); ++k) {
                if (k != 0) out += ',';
                out += std::to_string(column.condition->values[k]);
            }
            out += ']';
        }
        out += "}\n";
    }
    // The closing object has different keys from the column objects, so a reader can tell it by
    // "record_size". An empty layout gives this line alone.
    out += "{\"record_size\":" + std::to_string(recordSize) + ",\"columns\":" + std::to_string(columns.size()) + "}\n";
    return out;
}

}  // namespace

Status layoutTable(const Command& command, const Arguments& words, Output& out) {
    RecordOptions options;
    bool json = false;
    Arguments operands;
    const bool helpShown = readRecordCommand(
        command, words, {},
        [&](int option, std::string_view value) {
            // Handled before the shared reader sees it: "table" is accepted here, and "csv" is
            // refused.
            if (option == formatOption) {
                if (value != "table" && value != "jsonl")
                    failUsage("unknown --format " + quoted(value) + " (table, jsonl)");
                json = value == "jsonl";
                return true;
            }
            // These options concern reading data, and no record is read here; they are refused
            // rather than ignored.
            if (option == skipOption || option == encodingOption || option == jobsOption) {
                failUsage("layout takes no --skip, --encoding or --jobs");
            }
            // The remaining options, which describe the record, are not taken here.
            return false;
        },
        options, operands, out);
    if (helpShown) return success;
    // The text is built in full before it is put out, and a usage failure in the options comes
    // earlier, so it leaves no partial listing.
    out.put(json ? jsonLines(options.columns, options.recordSize) : table(options.columns, options.recordSize));
    return success;
}

}  // namespace real48tool
