// Arbitrary bytes as JSON Lines: the streaming reader fed 1 to 17 bytes at
// a time gives what the parse of each line of the whole text gives,
// objects and the first malformed line alike, and so does each line parsed
// expecting the names of the line before; and every object accepted,
// written again, parses to the same members, with the steps of its nested
// values or without.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz_check.h"
#include "records/jsonl.h"
#include "records/records_in_place.h"
#include "text_fuzz.h"

using namespace real48tool;

namespace {

using Member = std::tuple<std::string, JsonValue::Kind, std::string>;
using Object = std::vector<Member>;

using Parsed = fuzzcheck::Parsed<Object>;

Object members(const std::vector<JsonMember>& parsed) {
    Object object;
    for (const JsonMember& member : parsed) object.emplace_back(member.name, member.kind, member.text);
    return object;
}

// Given expected, each line is parsed expecting the names of the line before.
Parsed byLines(std::string_view text, JsonNames* expected = nullptr) {
    Parsed parsed;
    std::vector<JsonMember> found;
    std::string scratch;
    parsed.malformed = fuzzcheck::untilMalformed([&] {
        for (std::size_t line = 1; !text.empty(); ++line) {
            const std::size_t end = std::min(text.find('\n'), text.size());
            const std::string_view content = text.substr(0, end);
            text.remove_prefix(std::min(end + 1, text.size()));
            if (content.find_first_not_of(" \t\r") == std::string_view::npos) continue;
            parseJsonLine(content, line, found, scratch, nullptr, expected);
            parsed.records.push_back(members(found));
            parsed.lines.push_back(line);
        }
    });
    return parsed;
}

// The next object of the reader, its members as the parse of its line gives them.
bool nextObject(JsonLinesReader& reader, Object& object) {
    std::vector<std::pair<std::string, JsonValue>> fields;
    if (!reader.next(fields)) return false;
    object.clear();
    for (const auto& [name, value] : fields) object.emplace_back(name, value.kind, value.text);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto [seed, text] = fuzzcheck::seededText(data, size);
    const std::string_view body = fuzzcheck::afterMark(text);
    const Parsed whole = byLines(body);
    REQUIRE((fuzzcheck::streamed<JsonLinesReader, Object>(text, seed, nextObject)) == whole);
    JsonNames expected;
    REQUIRE(byLines(body, &expected) == whole);

    std::vector<JsonMember> found;
    std::string scratch;
    for (const Object& object : whole.records) {
        std::string written = "{";
        for (const auto& [name, kind, value] : object) {
            if (written.size() > 1) written += ',';
            appendJsonString(name, written);
            written += ':';
            if (kind == JsonValue::Kind::string) {
                appendJsonString(value, written);
            } else {
                written += value;
            }
        }
        written += '}';
        parseJsonLine(written, 1, found, scratch);
        REQUIRE(members(found) == object);
        // Asked for the steps of the nested values, the parse gives the same
        // members, and each nested value's steps open, close in balance and
        // end with the whole value.
        std::vector<JsonEvent> events;
        parseJsonLine(written, 1, found, scratch, &events);
        REQUIRE(members(found) == object);
        std::size_t next = 0;
        for (const JsonMember& member : found) {
            if (member.kind != JsonValue::Kind::nested) continue;
            REQUIRE(member.firstEvent == next && member.eventCount >= 2);
            next += member.eventCount;
            int depth = 0;
            for (std::size_t k = member.firstEvent; k < next; ++k) {
                const JsonEvent::Kind step = events[k].kind;
                depth += step == JsonEvent::Kind::object || step == JsonEvent::Kind::array ? 1
                         : step == JsonEvent::Kind::end                                    ? -1
                                                                                           : 0;
                REQUIRE(depth > 0 || k + 1 == next);
            }
            REQUIRE(depth == 0 && events[next - 1].text == member.text);
        }
        REQUIRE(next == events.size());
    }
    return 0;
}
