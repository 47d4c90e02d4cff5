/*
 * Moves CSV and JSON Lines records between byte streams and strings. A ReadSome function feeds
 * TextSource, and the two readers look at its buffer through data() and available(), release bytes
 * with take() and call fill() once nothing is left. Each reader gathers one record or line in a
 * string of its own, has it parsed there and copies the results into the caller's vector, since
 * the next call overwrites that string. The writers only append to the string they are given.
 */
#include "records_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "codepage.h"
#include "records_in_place.h"

namespace real48tool {

namespace {

constexpr std::size_t bufferSize = std::size_t{1} << 16;

constexpr char hexDigits[] = "0123456789abcdef";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

}  // namespace

RecordsTextError::RecordsTextError(std::size_t line, const std::string& reason)
    : Failure(valueFailure, "line " + std::to_string(line) + ": " + reason), line_(line), reason_(reason) {}

ReadSome readFrom(std::FILE* stream) {
    return [stream](char* data, std::size_t size) -> std::size_t {
        // A short count is passed on as it is, and bytes read ahead of an error are delivered
        // first. Zero without an error means the end of the input.
        const std::size_t got = std::fread(data, 1, size, stream);
        if (got == 0 && std::ferror(stream)) failValue(std::string("read error: ") + std::strerror(errno));
        return got;
    };
}

bool TextSource::refill() {
    // The end is final: after the source has once returned zero it is not called again.
    if (finished_) return false;
    if (buffer_.empty()) buffer_.resize(bufferSize);
    // Keep what is not yet taken (at most the start of a byte order mark).
    std::memmove(buffer_.data(), buffer_.data() + position_, end_ - position_);
    end_ -= position_;
    position_ = 0;
    const std::size_t got = source_(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) {
        finished_ = true;
        return false;
    }
    end_ += got;
    return true;
}

bool TextSource::fill() {
    if (!started_) {
        started_ = true;
        // The source may return as little as one byte at a time, so this reads on until the mark
        // would fit or the input ends. An input of only EF BB stops here with two bytes, which
        // stay as text.
        while (end_ - position_ < byteOrderMark.size() && refill()) {
        }
        if (std::string_view(data(), available()).starts_with(byteOrderMark)) take(byteOrderMark.size());
        // These bytes are already in the buffer and must be used before another read.
        if (available() > 0) return true;
    }
    return refill();
}

// ---- CSV

void appendCsvCell(std::string_view cell, std::string& out) {
    bool quote = !cell.empty() && (isBlank(cell.front()) || isBlank(cell.back()));
    for (std::size_t i = 0; i < cell.size() && !quote; ++i)
        quote = csvSpecial.byte[static_cast<unsigned char>(cell[i])];
    if (!quote) {
        out.append(cell);
        return;
    }
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == '"') {
            // For a"b the first append ends with the quote and start stays on it, so the next
            // append begins with the same quote and gives a""b.
            out.append(cell.data() + start, i + 1 - start);  // the quote, and then its double
            start = i;
        }
    }
    out.append(cell.data() + start, cell.size() - start);
    out += '"';
}

bool CsvReader::next(std::vector<std::string>& cells) {
    // One record's bytes, up to a line end outside quotes or the end of the
    // input, and then parsed where they are; so long a record that it must
    // be over the limit (a doubled quote counts as one byte) goes to the
    // parser as it is, which says so.
    record_.clear();
    bool quoted = false;
    bool ended = false;
    while (!ended && record_.size() <= 2 * recordTextLimit + 2) {
        if (input_.available() == 0 && !input_.fill()) break;
        const char* start = input_.data();
        const std::size_t available = input_.available();
        std::size_t taken = 0;
        while (taken < available && !ended) {
            const char c = start[taken++];
            // A doubled quote flips this twice and so changes nothing. The state outlives the
            // inner loop because a quoted cell can run across two buffers.
            quoted = quoted != (c == '"');
            ended = c == '\n' && !quoted;
        }
        record_.append(start, taken);
        input_.take(taken);
    }
    // A blank line still holds its line end, so an empty record means the end of the input.
    if (record_.empty()) return false;
    // The line number goes in and is then replaced by nextLine(), as line ends inside quotes let
    // one record span several lines.
    CsvRecords records(record_, line_);
    records.next(views_);
    line_ = records.nextLine();
    recordLine_ = records.line();
    blank_ = records.blank();
    cells.resize(views_.size());
    for (std::size_t i = 0; i < views_.size(); ++i) cells[i].assign(views_[i]);
    return true;
}

// ---- JSON Lines

void appendJsonString(std::string_view utf8, std::string& out) {
    out += '"';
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
        // U+0080-U+009F are C2 80 to C2 9F in UTF-8.
        const bool c1 = c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            flush(i);
            const unsigned code = c1 ? static_cast<unsigned char>(utf8[i + 1]) : c;
            const char escape[] = {'\\', 'u', '0', '0', hexDigits[code >> 4], hexDigits[code & 0xF]};
            out.append(escape, sizeof escape);
            i += c1 ? 1 : 0;
            start = i + 1;
        }
    }
    flush(utf8.size());
    out += '"';
}

// Text after the number makes this false. Empty text is ruled out first, since an end of 0 would
// equal its size.
bool isJsonNumber(std::string_view text) { return !text.empty() && jsonNumberEnd(text, 0) == text.size(); }

// Returns false only if the input ends before any byte of a line, so a last line without a line
// end still counts. A carriage return stays in text_.
bool JsonLinesReader::readLine() {
    text_.clear();
    bool any = false;
    for (;;) {
        if (input_.available() == 0 && !input_.fill()) return any;
        any = true;
        const char* start = input_.data();
        const std::size_t available = input_.available();
        const auto* lineEnd = static_cast<const char*>(std::memchr(start, '\n', available));
        const std::size_t taken = lineEnd == nullptr ? available : static_cast<std::size_t>(lineEnd - start);
        // Checked before the append, so text_ never grows past the limit. The line end is not
        // counted, and line_ is still that of the previous line.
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
        ++line_;
        // Blank lines are skipped but have been counted, which keeps the numbers in errors true to
        // the input.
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
