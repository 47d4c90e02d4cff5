// JSON Lines (one flat JSON object a line), one of the two text forms of a
// file of records. The writer appends to a caller's string; the reader
// streams its input through a fixed buffer, reuses the caller's fields, and
// reports malformed text with its line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/records_in_place.h"
#include "records/text_source.h"

namespace real48tool {

// Appends the text as a JSON string: in double quotes, with \" \\ \b \f \n
// \r \t and the other control characters (U+0000-U+001F, U+007F-U+009F) as
// \u00xx. The text is taken to be UTF-8.
void appendJsonString(std::string_view utf8, std::string& out);

// Whether the UTF-8 text from p on (count > 0 bytes) begins with a C1
// control character, U+0080-U+009F (C2 80 to C2 9F), which a JSON string
// escapes.
inline bool startsC1(const unsigned char* p, std::size_t count) { return p[0] == 0xC2 && count >= 2 && p[1] <= 0x9F; }

// Whether the text is a number by JSON's grammar (-?int frac? exp?): what
// may be written into a JSON line as it is.
bool isJsonNumber(std::string_view text);

// Reads one JSON object a line: members whose values are strings, numbers,
// true, false or null, or nested objects and arrays (read by JSON's grammar
// and given whole, for a caller to take or leave); a member name given twice
// is malformed. Blank lines are skipped, a UTF-8 byte
// order mark at the start is skipped, and the last line may have no end.
// Strings must be UTF-8; \uXXXX escapes of a surrogate pair are one
// character, a lone surrogate is malformed.
class JsonLinesReader {
   public:
    explicit JsonLinesReader(std::FILE* stream) : JsonLinesReader(readFrom(stream)) {}
    explicit JsonLinesReader(ReadSome source) : input_(std::move(source)) {}

    // The next object's members, in their order, into fields (resized, the
    // strings' room reused); false at the end of the input. Throws
    // RecordsTextError on malformed text.
    bool next(std::vector<std::pair<std::string, JsonValue>>& fields);
    // The line of the object last returned.
    std::size_t line() const { return line_; }

   private:
    bool readLine();  // the next line, without its LF, into line_; false at the end

    TextSource input_;
    std::size_t line_ = 0;
    std::string text_;
    std::vector<JsonMember> members_;
    std::string scratch_;
};

}  // namespace real48tool
