/*
 * Writes text as JSON strings and reads JSON Lines input into a caller's fields. The reader
 * gathers one line from the buffered source into its own text, parses that into members it keeps
 * between calls, and copies them out, so fields returned earlier are overwritten by the next call.
 * Both the gathering and the parsing report errors by line number.
 */
#include "records/jsonl.h"

#include <cstdint>
#include <cstring>

#include "bits/bits.h"

namespace real48tool {

void appendJsonString(std::string_view utf8, std::string& out) {
    out += '"';
    // The first byte not yet copied; unescaped bytes are appended in runs, not singly.
    std::size_t start = 0;
    const auto flush = [&](std::size_t i) { out.append(utf8.data() + start, i - start); };
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const char* shortForm = nullptr;
        switch (c) {
            case '"': shortForm = "\\\""; break;
            case '\\': shortForm = "\\\\"; break;
            case '\b': shortForm = "\\b"; break;
            case '\f': shortForm = "\\f"; break;
            case '\n': shortForm = "\\n"; break;
            case '\r': shortForm = "\\r"; break;
            case '\t': shortForm = "\\t"; break;
            default: break;
        }
        if (shortForm != nullptr) {
            flush(i);
            out += shortForm;
            start = i + 1;
            continue;
        }
        const bool c1 = startsC1(reinterpret_cast<const unsigned char*>(utf8.data()) + i, utf8.size() - i);
        if (c < 0x20 || c == 0x7F || c1) {
            flush(i);
            const unsigned code = c1 ? static_cast<unsigned char>(utf8[i + 1]) : c;
            const char escape[] = {'\\', 'u', '0', '0', lowerHexDigits[code >> 4], lowerHexDigits[code & 0xF]};
            out.append(escape, sizeof escape);
            i += c1 ? 1 : 0;
            start = i + 1;
        }
    }
    flush(utf8.size());
    out += '"';
}

bool isJsonNumber(std::string_view text) { return !text.empty() && jsonNumberEnd(text, 0) == text.size(); }

bool JsonLinesReader::readLine() {
    text_.clear();
    bool any = false;
    for (;;) {
        // At the end of the input, text without an LF still counts as a line.
        if (input_.available() == 0 && !input_.fill()) return any;
        any = true;
        const char* start = input_.data();
        const std::size_t available = input_.available();
        const auto* lineEnd = static_cast<const char*>(std::memchr(start, '\n', available));
        const std::size_t taken = lineEnd == nullptr ? available : static_cast<std::size_t>(lineEnd - start);
        // Checked before appending, so an endless line cannot grow the text past the limit. The
        // line is not counted yet, hence the + 1.
        if (text_.size() + taken > recordTextLimit) {
            throw RecordsTextError(line_ + 1, "a line longer than " + std::to_string(recordTextLimit) + " bytes");
        }
        text_.append(start, taken);
        input_.take(taken);
        if (lineEnd != nullptr) {
            input_.take(1);
            return true;
        }
    }
}

bool JsonLinesReader::next(std::vector<std::pair<std::string, JsonValue>>& fields) {
    while (readLine()) {
        // Blank lines are counted too, which keeps the numbers those of the input.
        ++line_;
        if (text_.find_first_not_of(" \t\r") == std::string::npos) continue;
        parseJsonLine(text_, line_, members_, scratch_);
        fields.resize(members_.size());
        for (std::size_t i = 0; i < members_.size(); ++i) {
            fields[i].first.assign(members_[i].name);
            fields[i].second.kind = members_[i].kind;
            fields[i].second.text.assign(members_[i].text);
        }
        return true;
    }
    return false;
}

}  // namespace real48tool
