/*
 * Turns the text of a record layout into a flat list of columns with absolute offsets. The
 * parser's constructor cuts the whole text into tokens; parse() then reads statements by recursive
 * descent, building a tree of types whose offsets are relative to the record that holds them, and
 * finally walks that tree to write out its leaves in order. Record and enumeration types are kept
 * by name in one table, so a type has to be declared before it is used. A scope for each record
 * body carries the cursor and the byte ranges already taken. The first problem found ends the
 * parse with its place.
 */
#include "records/layout_file.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <utility>

#include "bits/bits.h"
#include "failures/failure.h"
#include "failures/text.h"
#include "records/bit_sets.h"
#include "records/enumerations.h"

namespace real48tool {

namespace {

// As in columns.cpp: a record has at most this many bytes.
constexpr std::int64_t largestRecord = std::numeric_limits<std::int32_t>::max();

// Both count from 1, and the column counts characters rather than bytes, so "é" (bytes C3 A9)
// moves it by one.
struct Place {
    std::size_t line = 1;
    std::size_t column = 1;
};

// The text is a view into the layout's text, which has to outlive the token. An end token closes a
// statement: at a line feed, at ';', and once more after the last byte, where its text is empty.
struct Token {
    enum class Kind { word, number, symbol, end, eof } kind;
    std::string_view text;
    Place place;
};

// The characters of UTF-8 text: its bytes but those that continue one.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Bytes from 0x80 up count as letters, so names may hold non-ASCII characters without being
// decoded. A digit counts only after the first byte, which is what tells a number from a word.
bool isWordByte(unsigned char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80 ||
           (!first && c >= '0' && c <= '9');
}

struct Type;
using TypeRef = std::shared_ptr<const Type>;

// A field of a record: its type at its offset inside the record, and the
// form of a variant part it belongs to (variant -1: none).
struct Member {
    std::string name;
    TypeRef type;
    std::int64_t offset = 0;
    int variant = -1;
    int form = -1;
};

// A variant part: the member that is its tag, and each form's labels.
struct Variant {
    std::size_t tag = 0;  // among the record's members
    std::vector<std::vector<std::int64_t>> labels;
    std::vector<std::int64_t> all;  // every label of every form
    int otherwise = -1;             // the default form
};

// Not changed once it is handed out as a TypeRef, so one declared type can serve many fields. A
// leaf uses the column, a record its members and variants, an array its first index, count and
// element. The size is also the step between array elements, and leaves is the number of flat
// columns the type becomes, so the limit on columns can be checked before any is made.
struct Type {
    enum class Form { leaf, record, array } form = Form::leaf;
    Column leaf{ColumnType::u8, 0, 0, {}};
    std::vector<Member> members;
    std::vector<Variant> variants;
    std::int64_t first = 0;
    std::int64_t count = 0;
    TypeRef element;
    std::int64_t size = 0;
    std::size_t leaves = 0;
};

bool namesColumnType(const std::string& name) {
    // The second try is for types written with a size, such as string[N], whose bare name may not
    // be accepted alone.
    for (const std::string& type : {name, name + "[1]"}) {
        try {
            columnOfType(type);
            return true;
        } catch (const Failure&) {
        }
    }
    return false;
}

// The smallest and largest value a tag column holds.
bool tagRange(const Column& column, std::int64_t& low, std::int64_t& high) {
    // An enumeration has the range of its integer base, not that of its named values.
    const ColumnType type = column.type == ColumnType::enumeration ? column.base : column.type;
    if (type == ColumnType::boolean || type == ColumnType::character) {
        low = 0;
        high = type == ColumnType::boolean ? 1 : UINT8_MAX;
        return true;
    }
    if (kindOf(type) != ColumnKind::integer) return false;
    const IntegerRange range = integerRange(type);
    low = range.low;
    high = range.high;
    return true;
}

// Good for one parse, since reading moves through the tokens and does not go back. It keeps views
// of the text and the source name, so both must outlive it.
class Parser {
   public:
    Parser(std::string_view text, std::string_view source) : text_(text), source_(source) { tokenize(); }

    // The layout is itself a record without a name, read by the same body() as the others. As
    // body() stops before an 'end' as well as at the end of the text, a stray 'end' is caught
    // here. By then the leaves are counted, so the columns can be reserved exactly.
    Layout parse() {
        Type root;
        root.form = Type::Form::record;
        Scope scope;
        body(root, scope);
        if (peek().kind != Token::Kind::eof) fail(peek().place, "'end' without a record or case to end");
        if (root.members.empty()) fail(peek().place, "a layout without fields");
        Layout layout;
        layout.recordSize = root.size;
        layout.columns.reserve(root.leaves);
        emitMembers(root, 0, "", {}, nullptr, layout.columns);
        return layout;
    }

   private:
    // What a record's body has placed so far, for the overlap check: the
    // fixed fields, and those of the form being read.
    struct Interval {
        std::int64_t begin;
        std::int64_t end;
        std::string name;
    };
    // A nested record gets a scope of its own, with the cursor back at 0, because its offsets are
    // relative to itself. While inForm is set, new ranges go to form, otherwise to fixed.
    struct Scope {
        std::vector<Interval> fixed;
        std::vector<Interval> form;
        std::vector<Interval> forms;  // of the variant part being read, but its current form
        std::int64_t cursor = 0;
        bool inForm = false;
    };

    [[noreturn]] void fail(Place place, const std::string& message) const {
        failUsage(std::string(source_) + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + ": " +
                  message);
    }

    // ---- tokens

    void tokenize() {
        // The length of the leading part that is UTF-8; when the loop gets there, the bad bytes
        // are reported at their line and column.
        const std::size_t valid = utf8Prefix(text_);
        Place place;
        std::size_t i = 0;
        const auto advance = [&](std::size_t n) {
            place.column += characters(text_.substr(i, n));
            i += n;
        };
        while (i < text_.size()) {
            if (i >= valid) fail(place, "bytes that are not UTF-8");
            const auto c = static_cast<unsigned char>(text_[i]);
            // A ';' ends a statement as a line feed does but stays on the line, so "a: u8; b: u16"
            // is two fields of one line.
            if (c == '\n' || c == ';') {
                tokens_.push_back({Token::Kind::end, text_.substr(i, 1), place});
                ++i;
                if (c == '\n') {
                    ++place.line;
                    place.column = 1;
                } else {
                    ++place.column;
                }
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r') {
                advance(1);
                continue;
            }
            if (c == '#') {
                std::size_t end = text_.find('\n', i);
                if (end == std::string_view::npos) end = text_.size();
                // Stopping at the valid part leaves a bad byte inside a comment to the check at
                // the top of the loop, which reports it. The line feed is left as well, since it
                // still has to end the statement before the comment.
                advance(std::min(end, valid) - i);
                continue;
            }
            std::size_t n = 1;
            Token::Kind kind = Token::Kind::symbol;
            if (isWordByte(c, true)) {
                kind = Token::Kind::word;
                while (i + n < valid && isWordByte(static_cast<unsigned char>(text_[i + n]), false)) ++n;
            } else if (c >= '0' && c <= '9') {
                // Letters are taken in too, so "12ab" is one token that number() refuses whole,
                // rather than 12 followed by a name.
                kind = Token::Kind::number;
                while (i + n < text_.size() && isWordByte(static_cast<unsigned char>(text_[i + n]), false)) ++n;
            } else if (c == '.' && text_.substr(i, 2) == "..") {
                // A dot is no word byte, so "0..7" becomes the number 0, this symbol and the
                // number 7. A single dot is refused below.
                n = 2;
            } else if (std::string_view(":@[],=-").find(static_cast<char>(c)) == std::string_view::npos) {
                const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                fail(place, "unexpected character " + quotedWhole(text_.substr(i, length)));
            }
            tokens_.push_back({kind, text_.substr(i, n), place});
            advance(n);
        }
        // This extra end lets the last statement go without a line feed, and its empty text is how
        // describe() tells it from a real line end. The eof after it stays the last token, where
        // peek() and take() come to rest.
        tokens_.push_back({Token::Kind::end, {}, place});
        tokens_.push_back({Token::Kind::eof, {}, place});
    }

    // Looking past the last token gives eof, so callers can look ahead without checking bounds.
    // The references handed out stay valid because the tokens are not changed after the
    // constructor.
    const Token& peek(std::size_t ahead = 0) const { return tokens_[std::min(next_ + ahead, tokens_.size() - 1)]; }
    const Token& take() {
        const Token& token = peek();
        if (token.kind != Token::Kind::eof) ++next_;
        return token;
    }
    bool isSymbol(const Token& token, std::string_view symbol) const {
        return token.kind == Token::Kind::symbol && token.text == symbol;
    }
    bool isWord(const Token& token, std::string_view word) const {
        return token.kind == Token::Kind::word && token.text == word;
    }
    static std::string describe(const Token& token) {
        switch (token.kind) {
            case Token::Kind::end: return token.text.empty() ? "the end of the layout" : "the end of the line";
            case Token::Kind::eof: return "the end of the layout";
            default: return quotedWhole(token.text);
        }
    }
    void expectSymbol(std::string_view symbol, std::string_view what) {
        if (!isSymbol(peek(), symbol)) fail(peek().place, std::string(what) + ", not " + describe(peek()));
        take();
    }
    void expectEnd() {
        if (peek().kind != Token::Kind::end)
            fail(peek().place, "the end of the line expected, not " + describe(peek()));
        take();
    }
    const Token& name(std::string_view what) {
        if (peek().kind != Token::Kind::word)
            fail(peek().place, std::string(what) + " expected, not " + describe(peek()));
        return take();
    }
    // A whole number from low to high, an optional '-' before it.
    std::int64_t number(std::string_view what, std::int64_t low, std::int64_t high) {
        // Taken before the sign, so a range error points at the '-'. The sign is a token of its
        // own, and blanks between it and the digits are accepted.
        const Place place = peek().place;
        const bool negative = isSymbol(peek(), "-");
        if (negative) take();
        if (peek().kind != Token::Kind::number)
            fail(peek().place, std::string(what) + " expected, not " + describe(peek()));
        const std::string_view digits = take().text;
        // A magnitude up to 2^63 / 10 = 922337203685477580, times 10 plus 9, is at most 2^63 + 1,
        // far from where 64 unsigned bits wrap.
        constexpr std::uint64_t mostMagnitude = std::uint64_t{1} << 63;
        std::uint64_t magnitude = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') fail(place, "bad number " + quotedWhole(digits));
            // Past 2^63 the magnitude stays just above it: too large for any range.
            magnitude = magnitude > mostMagnitude / 10
                            ? mostMagnitude + 1
                            : std::min(mostMagnitude + 1, magnitude * 10 + static_cast<std::uint64_t>(c - '0'));
        }
        // The negative side reaches one further: -9223372036854775808 is representable, the same
        // digits without the sign are not. The negation is done unsigned, where 0 - 2^63 is well
        // defined. The 0 for an unrepresentable number is only a placeholder, as the check below
        // then fails.
        const bool representable = negative ? magnitude <= mostMagnitude : magnitude < mostMagnitude;
        const std::int64_t value = !representable ? 0
                                   : negative     ? static_cast<std::int64_t>(0 - magnitude)
                                                  : static_cast<std::int64_t>(magnitude);
        if (!representable || value < low || value > high) {
            fail(place, std::string(what) + " " + (negative ? "-" : "") + std::string(digits) + " outside " +
                            std::to_string(low) + ".." + std::to_string(high));
        }
        return value;
    }

    // ---- declarations

    // Statements up to the 'end' of a record (not taken) or the end of the
    // layout; in a variant part's form (variant and form its numbers), up to
    // the next form's labels too.
    void body(Type& record, Scope& scope, int variant = -1, int form = -1) {
        Place sizePlace;
        // -1 until a size statement is met.
        std::int64_t declaredSize = -1;
        for (;;) {
            const Token& first = peek();
            // The 'end' is left to the caller, which knows whether one is due. It is tested before
            // fields are, so "end" cannot be a field's name.
            if (first.kind == Token::Kind::eof || isWord(first, "end")) break;
            if (first.kind == Token::Kind::end) {
                take();
                continue;
            }
            // A ':' after the first word makes the statement a field, so the other keywords can
            // still name fields: "size: u16" is a field, "size 16" gives the record's size.
            const bool field = isSymbol(peek(1), ":");
            // Tested before the keywords, so that a label spelled like one, as in "pad, red:",
            // still ends the form.
            if (variant >= 0 && startsLabels()) break;
            if (!field && isWord(first, "size")) {
                if (variant >= 0) fail(first.place, "a size inside a variant part's form");
                take();
                if (declaredSize >= 0) fail(first.place, "a second size");
                sizePlace = first.place;
                declaredSize = number("a size", 1, largestRecord);
                expectEnd();
            } else if (!field && isWord(first, "pad")) {
                take();
                const std::int64_t n = number("a count of bytes", 1, largestRecord);
                // Padding moves the cursor and the record's end but claims no range, so a field
                // with an '@' offset may be laid over it. Both terms are at most 2^31 - 1, so
                // their sum fits easily.
                if (scope.cursor + n > largestRecord) fail(first.place, "padding past the largest record");
                scope.cursor += n;
                record.size = std::max(record.size, scope.cursor);
                expectEnd();
            } else if (!field && isWord(first, "record")) {
                take();
                // This only adds a type; the record being read gets no field and no bytes from it.
                declareRecord();
            } else if (!field && isWord(first, "enum")) {
                take();
                declareEnumeration();
            } else if (!field && isWord(first, "case")) {
                take();
                variantPart(record, scope, first.place);
            } else {
                member(record, scope, variant, form);
            }
        }
        // Checked after the whole body, so the size may stand anywhere in it. A larger size adds
        // room at the end: with fields ending at byte 5 and "size 8", an array of this record
        // steps by 8.
        if (declaredSize >= 0) {
            if (declaredSize < record.size) {
                fail(sizePlace, "size " + std::to_string(declaredSize) + " is less than the fields' end, " +
                                    std::to_string(record.size));
            }
            record.size = declaredSize;
        }
    }

    // Whether the statement ahead is a variant form's labels: "LABEL, ...:"
    // or "else:", where a field is "NAME: TYPE".
    bool startsLabels() const {
        const Token& first = peek();
        if (first.kind == Token::Kind::number || isSymbol(first, "-")) return true;
        if (first.kind != Token::Kind::word) return false;
        if (isSymbol(peek(1), ",")) return true;
        // With an enumeration as the tag's type, "red:" at the end of a line is a label while
        // "red: u8" is a field. This holds only because variantPart() insists on the end of the
        // line after a label's ':'.
        return isSymbol(peek(1), ":") && peek(2).kind == Token::Kind::end;
    }

    // "record NAME", its fields, "end": a type of the layout's own.
    void declareRecord() {
        const Token& typeName = peek();
        const std::string key = this->typeName("a record type's name");
        expectEnd();
        // While the body is read the name is in defining_ and not yet in types_, which lets
        // typeOf() tell a record used inside itself from an unknown type.
        defining_.push_back(key);
        auto record = std::make_shared<Type>();
        record->form = Type::Form::record;
        Scope scope;
        body(*record, scope);
        if (!isWord(peek(), "end")) fail(peek().place, "the record " + quotedWhole(key) + " has no 'end'");
        take();
        expectEnd();
        if (record->members.empty()) fail(typeName.place, "the record type " + quotedWhole(key) + " has no fields");
        defining_.pop_back();
        types_[key] = std::move(record);
    }

    // A new type's name: not yet a record's or an enumeration's, nor a
    // type of columns.
    std::string typeName(std::string_view what) {
        const Token& typeName = name(what);
        const std::string key(typeName.text);
        if (types_.count(key) != 0) fail(typeName.place, "a second type named " + quotedWhole(key));
        // typeOf() recognises array, set and an in-place record before it looks in types_, so a
        // declared type with such a name would be hidden.
        if (namesColumnType(key) || key == "array" || key == "record" || key == "set" || key == "enum") {
            fail(typeName.place, "the type " + quotedWhole(key) + " has the name of a type of columns");
        }
        return key;
    }

    // "enum NAME: INTEGER", its values a line each (NAME, or NAME = VALUE;
    // from 0, else one more than the value before), "end".
    void declareEnumeration() {
        const Place where = peek().place;
        const std::string key = typeName("an enumeration's name");
        expectSymbol(":", "':' and the integer type after the enumeration's name");
        const Token& baseName = name("an integer type");
        Column column{ColumnType::enumeration, 0, 0, {}};
        try {
            column.base = columnOfType(baseName.text).type;
        } catch (const Failure&) {
            // Stands for "not an integer type", so that an unknown name and a known type of
            // another kind end in the same message below.
            column.base = ColumnType::real48;
        }
        std::int64_t low = 0;
        std::int64_t high = 0;
        if (kindOf(column.base) != ColumnKind::integer || !tagRange(Column{column.base, 0, 0, {}}, low, high)) {
            fail(baseName.place, "an enumeration of " + quotedWhole(baseName.text) + ", which is no integer type");
        }
        expectEnd();
        auto names = std::make_shared<Enumeration>();
        names->name = key;
        std::int64_t next = 0;
        // Kept apart from next because the value after the highest does not fit the base. With u8,
        // after 255 next stays 255 and nextFits is false, which is an error only if another name
        // follows without '='.
        bool nextFits = true;
        for (;;) {
            while (peek().kind == Token::Kind::end) take();
            if (isWord(peek(), "end")) break;
            if (peek().kind == Token::Kind::eof)
                fail(peek().place, "the enumeration " + quotedWhole(key) + " has no 'end'");
            const Token& valueName = name("a value's name");
            // Only the names have to differ; two names may share a value.
            for (const auto& value : names->values) {
                if (value.second == valueName.text) {
                    fail(valueName.place, "a second value named " + quotedWhole(valueName.text));
                }
            }
            std::int64_t value = next;
            if (isSymbol(peek(), "=")) {
                take();
                value = number("a value", low, high);
            } else if (!nextFits || value < low || value > high) {
                fail(valueName.place, "the value of " + quotedWhole(valueName.text) + " outside " +
                                          std::to_string(low) + ".." + std::to_string(high));
            }
            expectEnd();
            names->values.emplace_back(value, std::string(valueName.text));
            nextFits = value < high;
            next = nextFits ? value + 1 : value;
        }
        take();  // end
        expectEnd();
        if (names->values.empty()) fail(where, "the enumeration " + quotedWhole(key) + " has no values");
        column.names = std::move(names);
        // An enumeration goes into the table as an ordinary leaf, so a field names it as it would
        // a record type, and setOf() recognises it by its column type.
        auto type = std::make_shared<Type>();
        type->leaf = std::move(column);
        type->size = static_cast<std::int64_t>(type->leaf.size());
        type->leaves = 1;
        types_[key] = std::move(type);
    }

    // After "set": "of FIRST..LAST" (members 0 to 255), "of ENUMERATION", or
    // "[FIRST..LAST]" as --column gives it.
    TypeRef setOf() {
        Column column;
        // A number after 'of' tells a range from an enumeration's name. The take() consumes either
        // the '[' or the 'of', and only the bracket needs closing later.
        if (isSymbol(peek(), "[") || (isWord(peek(), "of") && peek(1).kind == Token::Kind::number)) {
            const bool bracket = isSymbol(take(), "[");
            const std::int64_t first = number("a set's first member", 0, 255);
            expectSymbol("..", "'..' between the set's first and last members");
            const Place lastPlace = peek().place;
            const std::int64_t last = number("a set's last member", 0, 255);
            if (last < first) {
                fail(lastPlace,
                     "the set's members " + std::to_string(first) + ".." + std::to_string(last) + " are none");
            }
            if (bracket) expectSymbol("]", "']' after the set's members");
            // The text is made anew from the numbers, so "of 3 .. 10" is passed on as "3..10".
            column = setOfRange(std::to_string(first) + ".." + std::to_string(last));
        } else {
            if (!isWord(peek(), "of")) fail(peek().place, "'of' expected after set, not " + describe(peek()));
            take();
            const Token& of = name("a set's members (FIRST..LAST or an enumeration)");
            const auto known = types_.find(std::string(of.text));
            if (known == types_.end() || known->second->form != Type::Form::leaf ||
                known->second->leaf.type != ColumnType::enumeration) {
                fail(of.place, "a set of " + quotedWhole(of.text) + ", which is no enumeration declared above");
            }
            column = Column{ColumnType::set, 0, 0, {}};
            column.names = known->second->leaf.names;
            // The bounds start crossed so that the first value sets both. There is at least one
            // value, as declareEnumeration() refuses an empty enumeration.
            std::int64_t low = 255;
            std::int64_t high = 0;
            for (const auto& value : column.names->values) {
                if (value.first < 0 || value.first > 255) {
                    fail(of.place, "a set of " + quotedWhole(of.text) + ", whose value " + quotedWhole(value.second) +
                                       " = " + std::to_string(value.first) + " is outside 0..255");
                }
                low = std::min(low, value.first);
                high = std::max(high, value.first);
            }
            column.firstMember = low;
            column.lastMember = high;
            // Storage runs from the byte with the lowest member to the byte with the highest.
            // Values 10 to 20 give a bitBase of 10 / 8 * 8 = 8 and a capacity of 2 - 1 + 1 = 2
            // bytes, for members 8 to 23.
            column.bitBase = low / 8 * 8;
            column.capacity = static_cast<std::size_t>(high / 8 - low / 8 + 1);
        }
        auto type = std::make_shared<Type>();
        type->leaf = std::move(column);
        type->size = static_cast<std::int64_t>(type->leaf.size());
        type->leaves = 1;
        return type;
    }

    // "NAME: TYPE [@ OFFSET]": a field at the cursor or the offset.
    void member(Type& record, Scope& scope, int variant, int form) {
        const Token& fieldName = name("a field's name");
        expectSymbol(":", "':' after the field's name");
        const std::string key(fieldName.text);
        // The fields of all forms are in this one list, so a name can be used once in a record,
        // even across forms that share their bytes.
        for (const Member& other : record.members) {
            if (other.name == key) fail(fieldName.place, "a second field named " + quotedWhole(key));
        }
        TypeRef type = typeOf();
        std::int64_t offset = scope.cursor;
        if (isSymbol(peek(), "@")) {
            take();
            offset = number("an offset", 0, largestRecord);
        }
        expectEnd();
        const std::int64_t end = offset + type->size;
        if (end > largestRecord)
            fail(fieldName.place, "the field " + quotedWhole(key) + " ends past the largest record");
        place(scope, fieldName.place, key, offset, end);
        record.leaves += type->leaves;
        if (record.leaves > mostLayoutColumns) {
            fail(fieldName.place, "more than " + std::to_string(mostLayoutColumns) + " columns");
        }
        record.size = std::max(record.size, end);
        // The cursor follows the field just placed, even backwards: after "pad 8", "b: u16 @ 2"
        // leaves it at 4, and the next field goes there.
        scope.cursor = end;
        record.members.push_back({key, std::move(type), offset, variant, form});
    }

    // A field inside a form is held against the fixed fields and its own form, but not against the
    // other forms, which may share its bytes. The end is one past the last byte, so ranges 0 to 4
    // and 4 to 8 only touch; the message subtracts 1 to name the last byte.
    void place(Scope& scope, Place where, const std::string& key, std::int64_t begin, std::int64_t end) {
        const auto check = [&](const std::vector<Interval>& placed) {
            for (const Interval& other : placed) {
                if (begin < other.end && other.begin < end) {
                    fail(where, "the field " + quotedWhole(key) + " (bytes " + std::to_string(begin) + " to " +
                                    std::to_string(end - 1) + ") overlaps " + quotedWhole(other.name) + " (bytes " +
                                    std::to_string(other.begin) + " to " + std::to_string(other.end - 1) + ")");
                }
            }
        };
        check(scope.fixed);
        check(scope.form);
        if (!scope.inForm) check(scope.forms);
        (scope.inForm ? scope.form : scope.fixed).push_back({begin, end, key});
    }

    // A type: a type of columns ("u16", "string[20]"), a record type of the
    // layout, "record" ... "end", or "array[DIMENSIONS] of TYPE".
    TypeRef typeOf() {
        const Token& word = name("a type");
        if (word.text == "array") return arrayOf();
        if (word.text == "set") return setOf();
        if (word.text == "record" && peek().kind == Token::Kind::end) {
            take();
            auto record = std::make_shared<Type>();
            record->form = Type::Form::record;
            Scope scope;
            body(*record, scope);
            if (!isWord(peek(), "end")) fail(peek().place, "the record has no 'end'");
            // Only the 'end' is taken, not the end of its line, because member() may still read an
            // '@' offset there.
            take();
            if (record->members.empty()) fail(word.place, "a record without fields");
            return record;
        }
        const std::string key(word.text);
        // A type's size must be final before a field of it can be placed. The search covers each
        // named record now being declared, so a record declared inside another cannot use the
        // outer one either.
        if (std::find(defining_.begin(), defining_.end(), key) != defining_.end()) {
            fail(word.place, "the record type " + quotedWhole(key) + " used inside itself");
        }
        const auto known = types_.find(key);
        if (known != types_.end()) return known->second;
        std::string text = key;
        if (isSymbol(peek(), "[")) {
            take();
            // Only the kind of token is checked here. Whether the size suits the type is left to
            // columnOfType(), whose complaint is then reported at the type's name.
            if (peek().kind != Token::Kind::number) fail(peek().place, "a size expected, not " + describe(peek()));
            text += "[" + std::string(take().text) + "]";
            expectSymbol("]", "']' after the size");
        }
        auto leaf = std::make_shared<Type>();
        try {
            leaf->leaf = columnOfType(text);
        } catch (const Failure& why) {
            std::string message = why.what();
            // Recognised by the opening words of the message from columnOfType(), so rewording it
            // there would lose this longer text with the list of types.
            if (message.starts_with("unknown column type")) {
                message = "unknown type " + quotedWhole(text) +
                          " (real48, i8, u8, i16, u16, i32, u32, i64, f32, f64, f80, bool, char, string[N], "
                          "chars[N], hex[N], fatdate, fattime, fatdatetime, set of FIRST..LAST, array, record, or "
                          "a type declared above)";
            }
            fail(word.place, message);
        }
        leaf->size = static_cast<std::int64_t>(leaf->leaf.size());
        leaf->leaves = 1;
        return leaf;
    }

    // After "array": "[DIM, ...] of TYPE", each DIM "N" (indices 0 to N-1)
    // or "FIRST..LAST"; several are an array of arrays.
    TypeRef arrayOf() {
        expectSymbol("[", "'[' after array");
        std::vector<std::pair<std::int64_t, std::int64_t>> dimensions;
        std::vector<Place> places;
        for (;;) {
            places.push_back(peek().place);
            std::int64_t first = number("an index", INT32_MIN, INT32_MAX);
            std::int64_t last = first - 1;
            if (isSymbol(peek(), "..")) {
                take();
                last = number("an index", INT32_MIN, INT32_MAX);
                if (last < first) {
                    fail(places.back(),
                         "the index range " + std::to_string(first) + ".." + std::to_string(last) + " is empty");
                }
            } else {
                // A single number is a count, with indices from 0: "[4]" gives 0..3, where
                // "[1..4]" gives 1..4.
                if (first < 1) fail(places.back(), "an array of " + std::to_string(first) + " elements");
                last = first - 1;
                first = 0;
            }
            dimensions.emplace_back(first, last);
            if (!isSymbol(peek(), ",")) break;
            take();
        }
        expectSymbol("]", "']' or ',' after the index range");
        if (!isWord(peek(), "of")) fail(peek().place, "'of' expected, not " + describe(peek()));
        take();
        TypeRef type = typeOf();
        // Built from the last dimension outwards, so the last index varies fastest. For "array[2,
        // 1..3] of u16" the first pass makes 3 elements in 6 bytes, the second 2 of those in 12
        // bytes, with 6 columns in all.
        for (std::size_t k = dimensions.size(); k-- > 0;) {
            auto array = std::make_shared<Type>();
            array->form = Type::Form::array;
            array->first = dimensions[k].first;
            array->count = dimensions[k].second - dimensions[k].first + 1;
            // Both limits are tested by dividing, before the products are formed, so neither
            // product can overflow. The leaves are at least 1, as a record without fields is
            // refused and an array has one element or more.
            if (array->count > largestRecord / type->size) fail(places[k], "an array larger than the largest record");
            array->size = array->count * type->size;
            if (static_cast<std::size_t>(array->count) > mostLayoutColumns / type->leaves) {
                fail(places[k], "more than " + std::to_string(mostLayoutColumns) + " columns");
            }
            array->leaves = static_cast<std::size_t>(array->count) * type->leaves;
            array->element = std::move(type);
            type = std::move(array);
        }
        return type;
    }

    // After "case": "TAG", then forms, each its labels ("1, 2:" or "else:")
    // and its fields, laid over one another from the same offset, to "end".
    void variantPart(Type& record, Scope& scope, Place where) {
        // This applies within one record body. A record that is a field of a form has a scope of
        // its own and may hold its own variant part.
        if (scope.inForm) fail(where, "a variant part inside a variant part's form");
        const Token& tagName = name("the tag field's name");
        const auto tag = std::find_if(record.members.begin(), record.members.end(),
                                      [&](const Member& m) { return m.name == tagName.text; });
        if (tag == record.members.end()) {
            fail(tagName.place, "no field " + quotedWhole(tagName.text) + " before the case in this record");
        }
        std::int64_t low = 0;
        std::int64_t high = 0;
        if (tag->type->form != Type::Form::leaf || !tagRange(tag->type->leaf, low, high)) {
            fail(tagName.place, "the tag " + quotedWhole(tagName.text) + " is no integer, bool or char field");
        }
        // So every record present in a row has a cell present: an array's
        // element is never left out of it.
        if (tag->variant >= 0) {
            fail(tagName.place, "the tag " + quotedWhole(tagName.text) + " is a field of a variant part's form");
        }
        expectEnd();
        // The forms' fields are added to the members: the tag is kept apart.
        const Column tagColumn = tag->type->leaf;
        Variant variant;
        // Kept as an index because the iterator may become invalid once body() adds members.
        variant.tag = static_cast<std::size_t>(tag - record.members.begin());
        const int index = static_cast<int>(record.variants.size());
        // Reserves the entry, since the members read below store its index; the finished variant
        // is moved in at the end.
        record.variants.emplace_back();
        const std::int64_t start = scope.cursor;
        std::int64_t end = start;
        scope.inForm = true;
        while (peek().kind == Token::Kind::end) take();
        if (!isWord(peek(), "end") && !startsLabels())
            fail(peek().place, "a field of a variant part before its labels");
        while (!isWord(peek(), "end")) {
            if (peek().kind == Token::Kind::eof) fail(peek().place, "the case has no 'end'");
            const int form = static_cast<int>(variant.labels.size());
            // An 'else' gets an entry as well, left empty, so that form numbers index the labels
            // directly.
            variant.labels.emplace_back();
            if (isWord(peek(), "else") && isSymbol(peek(1), ":")) {
                if (variant.otherwise >= 0) fail(peek().place, "a second 'else'");
                take();
                variant.otherwise = form;
            } else {
                for (;;) {
                    const Place labelPlace = peek().place;
                    const std::int64_t label = labelOf(tagColumn, low, high);
                    // Compares values over all forms so far, so an enumeration's name and its
                    // number count as the same label.
                    if (std::find(variant.all.begin(), variant.all.end(), label) != variant.all.end()) {
                        fail(labelPlace, "the label " + std::to_string(label) + " given twice");
                    }
                    variant.labels.back().push_back(label);
                    variant.all.push_back(label);
                    if (!isSymbol(peek(), ",")) break;
                    take();
                }
            }
            expectSymbol(":", "':' after the labels");
            expectEnd();
            // Each form is laid out from where the case began, and the furthest cursor is kept for
            // what follows: forms of 2 and 6 bytes from offset 1 leave it at 7.
            scope.cursor = start;
            body(record, scope, index, form);
            end = std::max(end, scope.cursor);
            // Set aside so that the next form is not held against these ranges.
            scope.forms.insert(scope.forms.end(), scope.form.begin(), scope.form.end());
            scope.form.clear();
        }
        take();  // end
        expectEnd();
        scope.inForm = false;
        // With the case closed, the ranges of all its forms count as fixed, so a later field
        // cannot overlap whichever form a record has.
        scope.fixed.insert(scope.fixed.end(), scope.forms.begin(), scope.forms.end());
        scope.forms.clear();
        scope.cursor = end;
        record.size = std::max(record.size, end);
        record.variants[static_cast<std::size_t>(index)] = std::move(variant);
    }

    // A label: a number of the tag's type, or a name of its enumeration.
    std::int64_t labelOf(const Column& tag, std::int64_t low, std::int64_t high) {
        // An enumeration's tag takes a name or a number, and the number need not have a name. For
        // other tags a word falls to number(), which reports it.
        if (peek().kind != Token::Kind::word || tag.type != ColumnType::enumeration)
            return number("a label", low, high);
        const Token& label = take();
        std::int64_t value = 0;
        if (!enumerationValue(*tag.names, label.text, value)) {
            fail(label.place, quotedWhole(label.text) + " is no value of " + quotedWhole(tag.names->name));
        }
        return value;
    }

    // ---- the flat columns

    void emit(const Type& type, std::int64_t base, const std::string& name, const std::vector<PathStep>& path,
              const std::shared_ptr<const Condition>& condition, std::vector<Column>& out) const {
        switch (type.form) {
            case Type::Form::leaf: {
                // A copy, because the type is shared by each field that uses it; only the copy
                // gets a place, name and condition.
                Column column = type.leaf;
                column.offset = base;
                column.name = name;
                column.path = path;
                column.condition = condition;
                out.push_back(std::move(column));
                return;
            }
            case Type::Form::array: {
                std::vector<PathStep> inner = path;
                // One step is added for the array and its index rewritten for each element. A leaf
                // stores its own path, so this does not disturb columns already made.
                inner.push_back({});
                for (std::int64_t k = 0; k < type.count; ++k) {
                    const std::int64_t index = type.first + k;
                    inner.back().index = index;
                    // Offsets count from 0 whatever the first index is: for array[1..3] of u16 at
                    // base 10, k = 1 is named "[2]" and lies at 12.
                    emit(*type.element, base + k * type.element->size, name + "[" + std::to_string(index) + "]", inner,
                         condition, out);
                }
                return;
            }
            case Type::Form::record: emitMembers(type, base, name, path, condition, out); return;
        }
    }

    void emitMembers(const Type& record, std::int64_t base, const std::string& name, const std::vector<PathStep>& path,
                     const std::shared_ptr<const Condition>& condition, std::vector<Column>& out) const {
        // Positions in the whole layout's list of columns, not in this record. They are filled in
        // as members are written, which is in time for the conditions, because a tag always
        // precedes the fields of its forms.
        std::vector<std::size_t> firstColumn(record.members.size());
        // Each form's condition, made when its first field is.
        std::vector<std::vector<std::shared_ptr<const Condition>>> conditions(record.variants.size());
        std::vector<PathStep> inner = path;
        inner.push_back({});
        for (std::size_t m = 0; m < record.members.size(); ++m) {
            const Member& member = record.members[m];
            firstColumn[m] = out.size();
            std::shared_ptr<const Condition> own = condition;
            if (member.variant >= 0) {
                const Variant& variant = record.variants[static_cast<std::size_t>(member.variant)];
                auto& forms = conditions[static_cast<std::size_t>(member.variant)];
                forms.resize(variant.labels.size());
                auto& made = forms[static_cast<std::size_t>(member.form)];
                if (!made) {
                    auto c = std::make_shared<Condition>();
                    // The conditions belong to this one call, so in an array of records each
                    // element's fields refer to the tag of that same element.
                    c->tag = firstColumn[variant.tag];
                    c->otherwise = member.form == variant.otherwise;
                    // An 'else' has no labels of its own, so it lists those of all the other
                    // forms: beside forms "1, 2:" and "3:" its values are 1, 2 and 3, with
                    // otherwise set.
                    c->values = c->otherwise ? variant.all : variant.labels[static_cast<std::size_t>(member.form)];
                    made = std::move(c);
                }
                // Replaces the enclosing condition instead of adding to it. The enclosing one
                // remains on the tag's own column, as a tag is not itself a field of a form.
                own = made;
            }
            inner.back().name = member.name;
            // The root's name is empty, so its fields get no leading dot; deeper ones become
            // "point.x".
            emit(*member.type, base + member.offset, name.empty() ? member.name : name + "." + member.name, inner, own,
                 out);
        }
    }

    std::string_view text_;
    std::string_view source_;
    std::vector<Token> tokens_;
    std::size_t next_ = 0;
    // One table for the whole layout: a type declared inside a record's body stays known after
    // that body's 'end'.
    std::map<std::string, TypeRef, std::less<>> types_;
    // The named records whose bodies are being read, the innermost last.
    std::vector<std::string> defining_;
};

}  // namespace

Layout parseLayoutFile(std::string_view text, std::string_view source) { return Parser(text, source).parse(); }

}  // namespace real48tool
