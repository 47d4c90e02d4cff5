/*
 * Opens inputs and checks that a file's size fits its record framing. Refusals end in failValue
 * and do not return; seekForward alone reports failure by its result.
 */
#include "cli/system/record_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/system/io.h"
#include "failures/failure.h"
#include "failures/text.h"

namespace real48tool {

OpenedInput openInput(std::string_view file) {
    // Descriptor 0 is already open; a Descriptor that holds it leaves it open.
    if (file == "-") return {0, "standard input"};
    std::string name = quotedWhole(file);
    const int descriptor = openNamed(std::string(file), name);
    return {descriptor, std::move(name)};
}

int openNamed(const std::string& path, const std::string& name) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) failValue("cannot open " + name + ": " + reason(errno));
    return descriptor;
}

void failShorterThanSkip(const std::string& name, std::int64_t size, std::int64_t skip) {
    failValue(name + " has " + std::to_string(size) + " bytes, fewer than --skip " + std::to_string(skip));
}

void failPartialRecord(const std::string& name, std::int64_t part, std::int64_t offset, const RecordFraming& framing) {
    // A record size taken from the layout is the likeliest cause: records
    // often hold more than the fields that a layout names.
    failValue(
        name + ": partial record of " + std::to_string(part) + " bytes at offset " + std::to_string(offset) +
        " (records of " + std::to_string(framing.recordSize) + " bytes from offset " + std::to_string(framing.skip) +
        (framing.sizeFromLayout ? ", the layout's size; where a record holds more than the layout, give its size with "
                                  "--record-size"
                                : "") +
        ")");
}

std::int64_t wholeRecords(const std::string& name, std::int64_t size, const RecordFraming& framing) {
    // Comes first, as a size below the skip would make the remainder and count negative or zero.
    if (size < framing.skip) failShorterThanSkip(name, size, framing.skip);
    // The record size must not be 0. With 1000 bytes, skip 100 and records of 128, 900 % 128
    // leaves 4, reported at offset 996.
    const std::int64_t remainder = (size - framing.skip) % framing.recordSize;
    if (remainder != 0) failPartialRecord(name, remainder, size - remainder, framing);
    return (size - framing.skip) / framing.recordSize;
}

bool seekForward(int descriptor, std::int64_t count) {
    // A count of 0 makes no call, so a pipe passes too. Seeking past a regular file's end also
    // succeeds: true does not prove that the bytes exist.
    return count == 0 || lseek(descriptor, static_cast<off_t>(count), SEEK_CUR) != static_cast<off_t>(-1);
}

}  // namespace real48tool
