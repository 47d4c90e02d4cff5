#include "records/jsonl.h"

#include <cstdint>
#include <cstring>

#include "bits/bits.h"
#include "records/codepage.h"

namespace real48tool {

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
            const char escape[] = {'\\', 'u', '0', '0', lowerHexDigits[code >> 4], lowerHexDigits[code & 0xF]};
            out.append(escape, sizeof escape);
            i += c1 ? 1 : 0;
            start = i + 1;
        }
    }
    flush(utf8.size());
    out += '"';
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The end of a JSON number at text[i], or i when there is none.
std::size_t jsonNumberEnd(std::string_view text, std::size_t i) {
    const std::size_t start = i;
    if (i < text.size() && text[i] == '-') ++i;
    if (i == text.size() || !isDigit(text[i])) return start;
    if (text[i] == '0') {
        ++i;
    } else {
        while (i < text.size() && isDigit(text[i])) ++i;
    }
    if (i < text.size() && text[i] == '.') {
        if (i + 1 == text.size() || !isDigit(text[i + 1])) return start;
        i += 1;
        while (i < text.size() && isDigit(text[i])) ++i;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j == text.size() || !isDigit(text[j])) return start;
        while (j < text.size() && isDigit(text[j])) ++j;
        i = j;
    }
    return i;
}

// One line's object, read from its text.
class JsonLineParser {
   public:
    JsonLineParser(std::string_view text, std::size_t line) : text_(text), line_(line) {}

    void parse(std::vector<std::pair<std::string, JsonValue>>& fields) {
        std::size_t count = 0;
        skipSpace();
        expect('{', "a line that is not a JSON object");
        skipSpace();
        if (peek() == '}') {
            ++i_;
        } else {
            for (;;) {
                if (count == fields.size()) fields.emplace_back();
                auto& [name, value] = fields[count];
                if (peek() != '"') fail("a member name that is not a string");
                readString(name);
                for (std::size_t k = 0; k < count; ++k) {
                    if (fields[k].first == name) fail("the member \"" + name + "\" given twice");
                }
                ++count;
                skipSpace();
                expect(':', "a member name without ':'");
                skipSpace();
                readValue(value);
                skipSpace();
                if (peek() == ',') {
                    ++i_;
                    skipSpace();
                    continue;
                }
                expect('}', "a member not followed by ',' or '}'");
                break;
            }
        }
        skipSpace();
        if (i_ != text_.size()) fail("text after the object");
        fields.resize(count);
    }

   private:
    [[noreturn]] void fail(const std::string& reason) { throw RecordsTextError(line_, reason); }

    int peek() const { return i_ < text_.size() ? static_cast<unsigned char>(text_[i_]) : -1; }

    void expect(char c, const char* reason) {
        if (peek() != c) fail(reason);
        ++i_;
    }

    void skipSpace() {
        while (i_ < text_.size() && (text_[i_] == ' ' || text_[i_] == '\t' || text_[i_] == '\r')) ++i_;
    }

    void readValue(JsonValue& value) {
        value.text.clear();
        const int c = peek();
        if (c == '"') {
            value.kind = JsonValue::Kind::string;
            readString(value.text);
            return;
        }
        if (c == '{' || c == '[') fail("a nested object or array");
        for (const std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(i_).starts_with(word)) {
                value.kind = word == "null" ? JsonValue::Kind::null : JsonValue::Kind::boolean;
                value.text = word;
                i_ += word.size();
                return;
            }
        }
        const std::size_t end = jsonNumberEnd(text_, i_);
        if (end == i_) fail("a value that is not a string, number, true, false or null");
        value.kind = JsonValue::Kind::number;
        value.text.assign(text_.data() + i_, end - i_);
        i_ = end;
    }

    unsigned hexQuad() {
        if (text_.size() - i_ < 4) fail("a \\u escape without four hexadecimal digits");
        unsigned code = 0;
        for (int k = 0; k < 4; ++k) {
            const int digit = hexDigitValue(text_[i_++]);
            if (digit < 0) fail("a \\u escape without four hexadecimal digits");
            code = code * 16 + static_cast<unsigned>(digit);
        }
        return code;
    }

    void readString(std::string& out) {
        out.clear();
        ++i_;  // the opening quote
        for (;;) {
            std::size_t run = i_;
            while (run < text_.size() && text_[run] != '"' && text_[run] != '\\' &&
                   static_cast<unsigned char>(text_[run]) >= 0x20) {
                ++run;
            }
            const std::string_view plain = text_.substr(i_, run - i_);
            if (utf8Prefix(plain) != plain.size()) fail("a string that is not UTF-8");
            out.append(plain);
            i_ = run;
            const int c = peek();
            if (c == -1) fail("a string not closed on its line");
            ++i_;
            if (c == '"') return;
            if (c != '\\') fail("a control character inside a string");
            const int e = peek();
            ++i_;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t code = hexQuad();
                    if (code >= 0xDC00 && code <= 0xDFFF) fail("a low surrogate without a high one before it");
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (!text_.substr(i_).starts_with("\\u")) fail("a high surrogate without a low one after it");
                        i_ += 2;
                        const std::uint32_t low = hexQuad();
                        if (low < 0xDC00 || low > 0xDFFF) fail("a high surrogate without a low one after it");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    const Utf8Encoding utf8 = utf8Of(code);
                    out.append(utf8.bytes, utf8.length);
                    break;
                }
                default: fail("an unknown escape in a string");
            }
        }
    }

    std::string_view text_;
    std::size_t line_;
    std::size_t i_ = 0;
};

}  // namespace

bool isJsonNumber(std::string_view text) { return !text.empty() && jsonNumberEnd(text, 0) == text.size(); }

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
        if (text_.find_first_not_of(" \t\r") == std::string::npos) continue;
        JsonLineParser(text_, line_).parse(fields);
        return true;
    }
    return false;
}

}  // namespace real48tool
