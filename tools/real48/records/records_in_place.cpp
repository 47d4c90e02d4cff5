#include "records/records_in_place.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bits/bits.h"
#include "records/codepage.h"

namespace real48tool {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace {

// Eight bytes of text at a time, byte 0 lowest.
static_assert(std::endian::native == std::endian::little, "text words are read little-endian");

std::uint64_t wordAt(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

constexpr std::uint64_t eachByte(unsigned char c) { return 0x0101010101010101ULL * c; }

// The top bit of each byte of the word that is the byte c (exactly: the
// exclusive or makes it 0, and only a 0 byte keeps its top bit clear
// through the sum and the ors).
std::uint64_t bytesEqual(std::uint64_t word, unsigned char c) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t x = word ^ eachByte(c);
    return ~(((x & low7) + low7) | x | low7);
}

// The top bit of each byte of the word that is below 20 (exactly: a byte
// of 80 or more keeps it set through the or, and the low seven bits plus
// 60 reach 80 only from 20 on, with no carry out of the byte).
std::uint64_t bytesBelow20(std::uint64_t word) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((word & low7) + eachByte(0x60)) | word) & eachByte(0x80);
}

// Two member names alike, their sizes and ends compared first.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a.front() == b.front() && a.back() == b.back() && a == b));
}

// The end of the bytes of text from i on that a JSON string takes as they
// are (up to a quote, a backslash or a control character), eight at a
// time; ascii false when one of them is above 7F.
std::size_t plainStringEnd(std::string_view text, std::size_t i, bool& ascii) {
    const char* p = text.data();
    const std::size_t size = text.size();
    std::uint64_t high = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t word = wordAt(p + i);
        const std::uint64_t stops = bytesEqual(word, '"') | bytesEqual(word, '\\') | bytesBelow20(word);
        if (stops != 0) {
            const unsigned before = static_cast<unsigned>(std::countr_zero(stops)) / 8;
            high |= word & ((std::uint64_t{1} << (8 * before)) - 1);
            ascii = (high & eachByte(0x80)) == 0;
            return i + before;
        }
        high |= word;
    }
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        high |= c;
    }
    ascii = (high & eachByte(0x80)) == 0;
    return i;
}

// Where the bytes that end a plain cell (csvSpecial's) lie in a block of
// text: with SSE2 a bit for each of 16 bytes, elsewhere the top bit of
// each of 8 (bytesEqual's), blockShift telling which.
#if defined(__SSE2__)
constexpr std::size_t blockBytes = 16;
constexpr unsigned blockShift = 0;

std::uint64_t plainEnds(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ends =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
    return static_cast<unsigned>(_mm_movemask_epi8(ends));
}
#else
constexpr std::size_t blockBytes = 8;
constexpr unsigned blockShift = 3;

std::uint64_t plainEnds(const char* p) {
    const std::uint64_t word = wordAt(p);
    return bytesEqual(word, ',') | bytesEqual(word, '"') | bytesEqual(word, '\n') | bytesEqual(word, '\r');
}
#endif

// The bytes of plainEnds' blocks among the 64 from p on that end a plain
// cell, a bit each, byte k's bit k; only the first size count (at most 64).
std::uint64_t plainEndsIn64(const char* p, std::size_t size) {
    std::uint64_t bits = 0;
    if (size >= 64) {
        for (std::size_t k = 0; k < 64; k += blockBytes) {
            std::uint64_t ends = plainEnds(p + k);
            // The top bits of eight bytes down to eight bits, byte j's to bit j:
            // each lands at bit 56 + j of the product, and no two terms meet.
            if constexpr (blockShift == 3) ends = ((ends >> 7) * 0x0102040810204080ULL) >> 56;
            bits |= ends << k;
        }
        return bits;
    }
    for (std::size_t k = 0; k < size; ++k) {
        if (csvSpecial.byte[static_cast<unsigned char>(p[k])]) bits |= std::uint64_t{1} << k;
    }
    return bits;
}

}  // namespace

std::size_t countQuotes(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: each byte's lane counts its quotes (a match
    // is -1, taken away), at most 255 before the lanes are summed.
    const __m128i quotes = _mm_set1_epi8('"');
    while (i + 16 <= text.size()) {
        __m128i lanes = _mm_setzero_si128();
        for (int blocks = 0; blocks < 255 && i + 16 <= text.size(); ++blocks, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, quotes));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i + 8 <= text.size(); i += 8) {
        // One bit a quote, at the top of its byte: the bytes' sum is the count.
        const std::uint64_t found = bytesEqual(wordAt(text.data() + i), '"');
        count += static_cast<std::size_t>(((found >> 7) * eachByte(1)) >> 56);
    }
    for (; i < text.size(); ++i) count += text[i] == '"' ? 1 : 0;
    return count;
}

std::size_t lastCsvRecordEnd(std::string_view text, std::size_t quotesBefore) {
    // Quotes before a line end: an even number of them puts it outside quotes.
    std::size_t before = quotesBefore + countQuotes(text);
    for (std::size_t i = text.size(); i-- > 0;) {
        if (text[i] == '"') {
            --before;
        } else if (text[i] == '\n' && before % 2 == 0) {
            return i + 1;
        }
    }
    return 0;
}

// ---- CSV

void CsvRecords::fail(std::size_t line, const std::string& reason) const { throw RecordsTextError(line, reason); }

void CsvRecords::failSize() const { fail(line_, "a record longer than " + std::to_string(recordTextLimit) + " bytes"); }

void CsvRecords::readQuoted(Cell& cell) {
    const std::size_t opened = line_;
    ++i_;  // the opening quote
    checkSize(1);
    cell = {i_, 0, false};
    for (;;) {
        const char* start = text_.data() + i_;
        const std::size_t available = text_.size() - i_;
        const auto* quote = static_cast<const char*>(std::memchr(start, '"', available));
        const std::size_t taken = quote == nullptr ? available : static_cast<std::size_t>(quote - start);
        checkSize(taken + 1);
        if (quote == nullptr) fail(opened, "a quoted cell not closed");
        for (const char* p = start;
             (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(quote - p)))) != nullptr;
             ++p) {
            ++line_;
        }
        if (cell.inScratch) scratch_.append(start, taken);
        cell.size += taken;
        i_ += taken + 1;  // and the quote
        const int after = peek();
        if (after == '"') {
            if (!cell.inScratch) {
                // A doubled quote: the cell is built again in the scratch.
                const std::size_t begin = scratch_.size();
                scratch_.append(text_.substr(cell.begin, cell.size));
                cell.begin = begin;
                cell.inScratch = true;
            }
            scratch_ += '"';
            cell.size += 1;
            ++i_;
            continue;
        }
        if (after == ',' || after == '\r' || after == '\n' || after == -1) return;
        if (after == ' ' || after == '\t') {
            fail(line_,
                 "a blank after the closing quote of a cell (a comma or the line end comes "
                 "right after it; a blank that belongs to the text goes inside the quotes)");
        }
        fail(line_, "a quote inside a quoted cell that is not doubled");
    }
}

void CsvRecords::readPlain(Cell& cell) {
    const char* const text = text_.data();
    const std::size_t size = text_.size();
    const std::size_t begin = i_;
    std::size_t i = begin;
    while (i < size && !csvSpecial.byte[static_cast<unsigned char>(text[i])]) ++i;
    i_ = i;
    cell = {begin, i - begin, false};
    checkSize(cell.size);
    if (peek() == '"') fail(line_, "a quote inside a cell that does not begin with one");
}

bool CsvRecords::takeSimpleCells(std::size_t start, std::size_t& count) {
    const char* const text = text_.data();
    const std::size_t size = text_.size();
    // The ends of cells as bits of a window of 64 bytes, taken in order: a
    // cell's end costs no guess at its length. The window is kept for the
    // records that follow in it.
    if (i_ < window_ || i_ >= window_ + 64) {
        window_ = i_;
        windowEnds_ = plainEndsIn64(text + i_, size - i_);
    }
    std::uint64_t bits = i_ - window_ < 64 ? windowEnds_ & (~std::uint64_t{0} << (i_ - window_)) : 0;
    // The next byte that ends a plain cell, passed; the text's size after the last.
    const auto next = [&]() {
        while (bits == 0) {
            if (window_ + 64 >= size) return size;
            window_ += 64;
            windowEnds_ = bits = plainEndsIn64(text + window_, size - window_);
        }
        const std::size_t at = window_ + static_cast<std::size_t>(std::countr_zero(bits));
        bits &= bits - 1;
        return at;
    };
    for (;;) {
        const std::size_t from = i_;
        std::size_t begin = from;
        std::size_t end = next();
        std::size_t after = end;  // the comma or line end after the cell
        if (end == from && end < size && text[end] == '"') {
            // Quoted, without a doubled quote or a line end in it: the next
            // quote closes it, and a comma or the line end follows.
            std::size_t close = next();
            while (close < size && text[close] != '"' && text[close] != '\n') close = next();
            if (close >= size || text[close] == '\n') return false;
            begin = from + 1;
            end = close;
            after = close + 1;
            if (after < size && next() != after) return false;  // text right after the quote
        }
        // The text's end ends a record as a line end does, but is not passed.
        const char c = after < size ? text[after] : '\n';
        if (c != ',' && c != '\n') return false;  // a quote, a CR, a doubled quote
        if (after - start > recordTextLimit) return false;
        if (count == cells_.size()) cells_.emplace_back();
        cells_[count++] = {begin, end - begin, false};
        if (c == ',') {
            i_ = after + 1;
            continue;
        }
        if (after < size) {
            i_ = after + 1;
            ++line_;
        } else {
            i_ = after;
        }
        return true;
    }
}

bool CsvRecords::next(std::vector<std::string_view>& cells) {
    if (i_ >= text_.size()) return false;
    blank_ = text_[i_] == '\n' || text_[i_] == '\r';
    recordLine_ = line_;
    scratch_.clear();
    const std::size_t start = i_;
    std::size_t count = 0;
    // Most cells are plain, or quoted with nothing to undo: they are taken
    // at once between their ends. From the first other one on, the cells
    // are read a state at a time.
    if (!takeSimpleCells(start, count)) {
        recordSize_ = i_ - start;
        for (;;) {
            if (count == cells_.size()) cells_.emplace_back();
            Cell& cell = cells_[count++];
            if (peek() == '"') {
                readQuoted(cell);
            } else {
                readPlain(cell);
            }
            const int end = peek();
            if (end == ',') {
                ++i_;
                checkSize(1);
                continue;
            }
            if (end == '\r') {
                ++i_;
                if (peek() != '\n') fail(line_, "a CR that is not followed by LF outside quotes");
            }
            if (peek() == '\n') {
                ++i_;
                ++line_;
            }
            break;
        }
    }
    cells.resize(count);
    const char* const text = text_.data();
    const char* const scratch = scratch_.data();
    for (std::size_t k = 0; k < count; ++k) {
        const Cell& cell = cells_[k];
        cells[k] = std::string_view((cell.inScratch ? scratch : text) + cell.begin, cell.size);
    }
    return true;
}

// ---- JSON Lines

// The end of a JSON number at text[i], or i when there is none.
namespace {

// The end of the digits of text from i on, eight at a time: a byte is a
// digit where its high half is 3 and it stays so with 6 added (a carry out
// of a byte comes only from one that is no digit, into the bytes after it).
std::size_t digitsEnd(std::string_view text, std::size_t i) {
    for (; i + 8 <= text.size(); i += 8) {
        const std::uint64_t word = wordAt(text.data() + i);
        constexpr std::uint64_t highHalves = 0xF0F0F0F0F0F0F0F0ULL;
        const std::uint64_t digits =
            bytesEqual(word & highHalves, 0x30) & bytesEqual((word + eachByte(6)) & highHalves, 0x30);
        const std::uint64_t others = ~digits & eachByte(0x80);
        if (others != 0) return i + static_cast<unsigned>(std::countr_zero(others)) / 8;
    }
    while (i < text.size() && isDigit(text[i])) ++i;
    return i;
}

}  // namespace

std::size_t jsonNumberEnd(std::string_view text, std::size_t i) {
    const std::size_t start = i;
    if (i < text.size() && text[i] == '-') ++i;
    if (i == text.size() || !isDigit(text[i])) return start;
    if (text[i] == '0') {
        ++i;
    } else {
        i = digitsEnd(text, i);
    }
    if (i < text.size() && text[i] == '.') {
        if (i + 1 == text.size() || !isDigit(text[i + 1])) return start;
        i = digitsEnd(text, i + 1);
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

namespace {

// One line's object, read from its text.
class JsonLineParser {
   public:
    JsonLineParser(std::string_view text, std::size_t line, std::string& scratch,
                   std::vector<JsonEvent>* events = nullptr, JsonNames* expected = nullptr)
        : text_(text), line_(line), scratch_(scratch), events_(events), expected_(expected) {
        // Unescaped, every string of the line together is no longer than
        // the line: the scratch never moves, and the views into it hold.
        scratch_.clear();
        scratch_.reserve(text.size());
        if (events_ != nullptr) events_->clear();
    }

    void parse(std::vector<JsonMember>& fields) {
        std::size_t count = 0;
        // Whether every name so far is the expected one in its place: they
        // are then distinct, as the expected names are.
        bool asExpected = expected_ != nullptr;
        skipSpace();
        expect('{', "a line that is not a JSON object");
        skipSpace();
        if (peek() == '}') {
            ++i_;
        } else {
            for (;;) {
                if (count == fields.size()) fields.emplace_back();
                JsonMember& member = fields[count];
                if (peek() != '"') fail("a member name that is not a string");
                asExpected = asExpected && takeExpectedName(count, member.name);
                if (!asExpected) {
                    member.name = readString();
                    for (std::size_t k = 0; k < count; ++k) {
                        if (sameName(fields[k].name, member.name)) {
                            fail("the member \"" + std::string(member.name) + "\" given twice");
                        }
                    }
                }
                ++count;
                skipSpace();
                expect(':', "a member name without ':'");
                skipSpace();
                readValue(member);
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
        if (expected_ != nullptr) noteNames(fields, asExpected && count == expected_->names.size());
    }

    // An array of values that are no nested object or array, as a member's.
    void parseArray(std::vector<JsonMember>& items) {
        items.clear();
        skipSpace();
        expect('[', "not a JSON array");
        skipSpace();
        if (peek() == ']') {
            ++i_;
        } else {
            for (;;) {
                JsonMember& item = items.emplace_back();
                if (peek() == '{' || peek() == '[') fail("a nested object or array in the array");
                readValue(item);
                skipSpace();
                if (peek() == ',') {
                    ++i_;
                    skipSpace();
                    continue;
                }
                expect(']', "a value not followed by ',' or ']'");
                break;
            }
        }
        skipSpace();
        if (i_ != text_.size()) fail("text after the array");
    }

   private:
    [[noreturn]] void fail(const std::string& reason) { throw RecordsTextError(line_, reason); }

    // The expected name of the member at place, where the text at i_ is
    // that name between quotes, as it is: i_ then after it.
    bool takeExpectedName(std::size_t place, std::string_view& name) {
        if (place >= expected_->names.size()) return false;
        const std::string& wanted = expected_->names[place];
        const std::string_view rest = text_.substr(i_ + 1);
        if (rest.size() <= wanted.size() || rest[wanted.size()] != '"') return false;
        // Names are short: byte by byte, without a call.
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            if (rest[k] != wanted[k]) return false;
        }
        name = rest.substr(0, wanted.size());
        i_ += wanted.size() + 2;
        return true;
    }

    // The names of a line parsed whole become the expected ones, unless
    // they were; none are expected where one is not written as it is.
    void noteNames(const std::vector<JsonMember>& fields, bool matched) {
        expected_->matched = matched;
        if (matched) return;
        std::vector<std::string>& names = expected_->names;
        names.clear();
        for (const JsonMember& member : fields) {
            bool ascii = true;
            if (plainStringEnd(member.name, 0, ascii) != member.name.size()) {
                names.clear();
                return;
            }
            names.emplace_back(member.name);
        }
    }

    int peek() const { return i_ < text_.size() ? static_cast<unsigned char>(text_[i_]) : -1; }

    void expect(char c, const char* reason) {
        if (peek() != c) fail(reason);
        ++i_;
    }

    void skipSpace() {
        while (i_ < text_.size() && (text_[i_] == ' ' || text_[i_] == '\t' || text_[i_] == '\r')) ++i_;
    }

    // A nested object or array, kept whole as its text; out of the way of
    // the common flat values.
    [[gnu::noinline]] void readNested(JsonMember& value) {
        const std::size_t start = i_;
        value.firstEvent = events_ != nullptr ? events_->size() : 0;
        skipNested(events_);
        value.kind = JsonValue::Kind::nested;
        value.text = text_.substr(start, i_ - start);
        value.eventCount = events_ != nullptr ? events_->size() - value.firstEvent : 0;
    }

    // A nested object or array, read through by JSON's grammar: its
    // strings, numbers and words as a member's, its brackets matched; each
    // step into events, when there are any.
    void skipNested(std::vector<JsonEvent>* events) {
        std::string open;  // the brackets not yet closed, innermost last
        // Where they open, when events are noted; kept from value to value.
        thread_local std::vector<std::size_t> starts;
        starts.clear();
        const auto note = [&](JsonEvent::Kind kind, JsonValue::Kind value, std::string_view text) {
            if (events == nullptr) return;
            // An end's text is the whole object or array it ends.
            if (kind == JsonEvent::Kind::object || kind == JsonEvent::Kind::array) starts.push_back(i_ - 1);
            if (kind == JsonEvent::Kind::end) {
                text = text_.substr(starts.back(), i_ - starts.back());
                starts.pop_back();
            }
            events->push_back({kind, value, text});
        };
        for (;;) {
            // A value begins here.
            const int c = peek();
            if (c == '{' || c == '[') {
                ++i_;
                note(c == '{' ? JsonEvent::Kind::object : JsonEvent::Kind::array, JsonValue::Kind::nested, {});
                skipSpace();
                if (peek() != (c == '{' ? '}' : ']')) {
                    open += static_cast<char>(c);
                    if (c == '{') nestedName(events);
                    continue;
                }
                ++i_;  // empty
                note(JsonEvent::Kind::end, JsonValue::Kind::nested, {});
            } else {
                JsonMember scalar;
                readValue(scalar);
                note(JsonEvent::Kind::value, scalar.kind, scalar.text);
            }
            // A value ended: close what it ends, or go on after a comma.
            for (;;) {
                if (open.empty()) return;
                skipSpace();
                const bool object = open.back() == '{';
                if (peek() == (object ? '}' : ']')) {
                    ++i_;
                    open.pop_back();
                    note(JsonEvent::Kind::end, JsonValue::Kind::nested, {});
                    continue;
                }
                expect(',', object ? "a nested member not followed by ',' or '}'"
                                   : "a nested value not followed by ',' or ']'");
                skipSpace();
                if (object) nestedName(events);
                break;
            }
        }
    }

    // A nested object's member name and its ':'.
    void nestedName(std::vector<JsonEvent>* events) {
        if (peek() != '"') fail("a member name that is not a string");
        const std::string_view name = readString();
        if (events != nullptr) events->push_back({JsonEvent::Kind::name, JsonValue::Kind::string, name});
        skipSpace();
        expect(':', "a member name without ':'");
        skipSpace();
    }

    void readValue(JsonMember& value) {
        const int c = peek();
        if (c == '"') {
            value.kind = JsonValue::Kind::string;
            value.text = readString();
            return;
        }
        if (c == '{' || c == '[') {
            readNested(value);
            return;
        }
        if (c == 't' || c == 'f' || c == 'n') {
            const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
            if (text_.substr(i_).starts_with(word)) {
                value.kind = c == 'n' ? JsonValue::Kind::null : JsonValue::Kind::boolean;
                value.text = text_.substr(i_, word.size());
                i_ += word.size();
                return;
            }
        }
        const std::size_t end = jsonNumberEnd(text_, i_);
        if (end == i_) fail("a value that is not a string, number, true, false or null");
        value.kind = JsonValue::Kind::number;
        value.text = text_.substr(i_, end - i_);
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

    // The string's characters: a view of the line where it has no escape,
    // else of the scratch where they are unescaped.
    std::string_view readString() {
        ++i_;  // the opening quote
        const std::size_t begin = i_;
        std::size_t unescaped = std::string::npos;  // where the scratch's copy begins
        std::string& out = scratch_;
        for (;;) {
            bool ascii = true;
            const std::size_t run = plainStringEnd(text_, i_, ascii);
            const std::string_view plain = text_.substr(i_, run - i_);
            if (!ascii && utf8Prefix(plain) != plain.size()) fail("a string that is not UTF-8");
            if (unescaped != std::string::npos) out.append(plain);
            i_ = run;
            const int c = peek();
            if (c == -1) fail("a string not closed on its line");
            ++i_;
            if (c == '"') {
                if (unescaped == std::string::npos) return text_.substr(begin, run - begin);
                return std::string_view(out).substr(unescaped);
            }
            if (c != '\\') fail("a control character inside a string");
            if (unescaped == std::string::npos) {
                unescaped = out.size();
                out.append(text_.substr(begin, run - begin));
            }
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
    std::string& scratch_;
    std::vector<JsonEvent>* events_;  // the nested values' steps, when they are wanted
    JsonNames* expected_;             // the names looked for first, when there are any
    std::size_t i_ = 0;
};

}  // namespace

void parseJsonLine(std::string_view line, std::size_t lineNumber, std::vector<JsonMember>& members,
                   std::string& scratch, std::vector<JsonEvent>* events, JsonNames* expected) {
    JsonLineParser(line, lineNumber, scratch, events, expected).parse(members);
}

void parseJsonArray(std::string_view text, std::vector<JsonMember>& items, std::string& scratch) {
    JsonLineParser(text, 0, scratch).parseArray(items);
}

}  // namespace real48tool
