// What a failed write means on Windows, apart from the call itself, so that
// the whole table can be checked in process.
#pragma once

#include <cstdint>

namespace runtime::platform::windows {

// The system's codes that the table names.
inline constexpr std::uint32_t errorAccessDenied = 5;
inline constexpr std::uint32_t errorInvalidHandle = 6;
inline constexpr std::uint32_t errorWriteProtect = 19;    // the first of the device errors 0 to 0Ch
inline constexpr std::uint32_t errorGeneralFailure = 31;  // the last of them
inline constexpr std::uint32_t errorHandleDiskFull = 39;
inline constexpr std::uint32_t errorBrokenPipe = 109;
inline constexpr std::uint32_t errorDiskFull = 112;
inline constexpr std::uint32_t errorFileTooLarge = 223;
inline constexpr std::uint32_t errorNoData = 232;
inline constexpr std::uint32_t errorPipeNotConnected = 233;

// A failed write gives the channels a code of their own, a short count
// (a full disk), or a device error for the critical-error handler to answer.
struct WriteFailure {
    enum class Kind : std::uint8_t { code, shortCount, deviceError };
    Kind kind;
    std::uint16_t value;  // the code, or the device error
    friend constexpr bool operator==(WriteFailure, WriteFailure) = default;
};

inline constexpr std::uint8_t writeFaultDevice = 0x0A;
inline constexpr std::uint8_t generalFailureDevice = 0x0C;

constexpr WriteFailure classifyWriteError(std::uint32_t error, bool characterDevice) {
    using Kind = WriteFailure::Kind;
    switch (error) {
        case errorInvalidHandle:
        case errorAccessDenied: return {Kind::code, static_cast<std::uint16_t>(error)};
        case errorDiskFull:
        case errorHandleDiskFull:
        case errorFileTooLarge:
            // A full disk takes fewer characters than asked; only a device fails.
            if (!characterDevice) return {Kind::shortCount, 0};
            return {Kind::deviceError, writeFaultDevice};
        case errorBrokenPipe:
        case errorNoData:
        case errorPipeNotConnected: return {Kind::deviceError, writeFaultDevice};
        default:
            // By their history the system's codes 19 to 31 are the device errors 0 to 0Ch.
            if (error >= errorWriteProtect && error <= errorGeneralFailure) {
                return {Kind::deviceError, static_cast<std::uint16_t>(error - errorWriteProtect)};
            }
            return {Kind::deviceError, generalFailureDevice};
    }
}

}  // namespace runtime::platform::windows
