/*
 * Parses operands into Real48 values, applies one conversion or operation to them and gives the
 * result as text. The one-line handlers append to the caller's string and let a bad operand's
 * failure travel up, while show catches it for each operand and goes on to the next. Text in the
 * runtime's own layout comes from its writeReal, run on an output channel whose transfer operation
 * copies the buffer into a string. That channel and the pointer to the string are shared by all
 * calls, so one such write must end before another begins.
 */
#include "cli/commands/answers.h"

#include <cinttypes>
#include <cstdio>
#include <optional>

#include "cli/commands/command.h"
#include "cli/system/io.h"
#include "numbers/convert.h"
#include "numbers/decimal_text.h"
#include "numbers/shortest.h"
#include "runtime/frame.h"
#include "runtime/internal/real48_arithmetic.h"
#include "runtime/real48.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

namespace real48tool {

namespace {

// The characters that writeReal hands to the channel, collected.
std::string* collecting;

// Resetting the position lets the buffer fill again from its start and keeps the same characters
// from being appended twice.
std::uint16_t collect(runtime::TextChannel& channel) {
    collecting->append(channel.bufferAddress, channel.bufferPosition);
    channel.bufferPosition = 0;
    return 0;
}

// The channel is set up once, on the first call, and reused; each call points collecting at its
// own string before anything is written. The text is added to what out already holds.
void writtenField(std::string& out, const Real48& value, std::int16_t width, std::int16_t decimals) {
    static runtime::TextChannel channel = [] {
        runtime::TextChannel made{};
        // Mode and transfer operation are set after this call, so nothing it does to the channel
        // can replace them.
        runtime::assignChannel(made, "", 0);
        made.mode = runtime::ChannelMode::output;
        made.transferOperation = collect;
        return made;
    }();
    collecting = &out;
    // Clears a result left by earlier channel work, so that this write starts without an error
    // pending.
    runtime::ioResult = 0;
    runtime::writeReal(channel, value, width, decimals);
    // Fetches what writeReal left in the buffer; without it the end of the text would be missing
    // here and turn up in the next call's string.
    collect(channel);
}

// TEXT converted to a Real48, a failure naming it.
void answerConverted(std::string_view text, Real48 (*convert)(std::string_view), std::string& out) {
    try {
        // The conversion finishes before the append, so out is untouched when it throws.
        out += formatHex(convert(text));
    } catch (const Failure& why) {
        badArgument("TEXT", text, why);
    }
}

}  // namespace

void answerWrite(const Arguments& operands, std::string& out) {
    const Real48 value = hexArgument(operands[0]);
    // The limits are those of a 16-bit integer, so the casts below lose nothing.
    const std::int64_t width = operands.size() > 1 ? integerArgument("WIDTH", operands[1], -32768, 32767) : 17;
    const std::int64_t decimals = operands.size() > 2 ? integerArgument("DECIMALS", operands[2], -32768, 32767) : -1;
    writtenField(out, value, static_cast<std::int16_t>(width), static_cast<std::int16_t>(decimals));
}

void answerDigits(const Arguments& operands, std::string& out) {
    const Real48 value = hexArgument(operands[0]);
    const auto precision = static_cast<std::int16_t>(integerArgument("PRECISION", operands[1], -11, 11));
    const runtime::DecimalDigits digits = runtime::realToDigits(value, precision);
    out += "D=";
    // Appended by count, so the digits need no terminator.
    out.append(digits.digits, digits.count);
    out += " E=" + std::to_string(digits.exponent);
}

void answerMultiply(const Arguments& operands, std::string& out) {
    const Real48 left = hexArgument(operands[0]);
    const Real48 right = hexArgument(operands[1]);
    const std::optional<Real48> result = product(left, right);
    if (!result) {
        // The dereference below relies on this call not returning, since result is empty here.
        failValue("overflow: " + formatHex(left) + " times " + formatHex(right) +
                  " is too large for Real48 (run-time error 205)");
    }
    out += formatHex(*result);
}

void answerFromInteger(const Arguments& operands, std::string& out) {
    const std::int64_t n = integerArgument("N", operands[0], INT32_MIN, INT32_MAX);
    out += formatHex(runtime::realFromInteger(static_cast<std::int32_t>(n)));
}

void answerFromDecimal(const Arguments& operands, std::string& out) { answerConverted(operands[0], fromDecimal, out); }

void answerFromDouble(const Arguments& operands, std::string& out) {
    answerConverted(operands[0], fromDoubleText, out);
}

void answerToDouble(const Arguments& operands, std::string& out) {
    out += shortestDouble(toDouble(hexArgument(operands[0])));
}

Status show(const Arguments& operands, Output& out) {
    Status status = success;
    bool first = true;
    for (const std::string_view operand : operands) {
        Real48 value;
        try {
            value = hexArgument(operand);
        } catch (const Failure& failure) {
            out.flush();  // the values before it come first
            report(failure);
            // A later good value does not reset this, so one bad operand decides the final status.
            status = failure.status();
            continue;
        }
        const runtime::RealParts parts = runtime::splitReal(value);
        char mantissa[16];
        // An exponent byte of 0 makes the value zero whatever the other bytes hold, so the
        // mantissa is then shown as ten zeros.
        std::snprintf(mantissa, sizeof mantissa, "%010llX",
                      static_cast<unsigned long long>(value.bytes[0] == 0 ? 0 : parts.mantissa));
        char exponent[48];
        std::snprintf(exponent, sizeof exponent, "%02X (%u)%s", value.bytes[0], value.bytes[0],
                      value.bytes[0] == 0 ? ", so the value is zero" : "");
        std::string text;
        // The flag changes only once a value is shown, so a bad first operand does not cause a
        // leading blank line.
        if (!first) text += '\n';
        first = false;
        text += "bytes:    " + formatHex(value) + "\n";
        text += std::string("sign:     ") + (parts.sign ? "1 (negative)" : "0 (positive)") + "\n";
        text += std::string("exponent: ") + exponent + "\n";
        text += std::string("mantissa: ") + mantissa + "\n";
        text += "shortest: " + shortestDecimal(value) + "\n";
        text += "exact:    " + exactDecimal(value) + "\n";
        text += "double:   " + shortestDouble(toDouble(value)) + "\n";
        text += "written:  \"";
        // Width 17 and decimals -1 are also answerWrite's defaults, so both give the same text;
        // the quotes make padding visible.
        writtenField(text, value, 17, -1);
        text += "\"\n";
        out.put(text);
    }
    return status;
}

}  // namespace real48tool
