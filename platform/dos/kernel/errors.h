// DOS error numbers as INT 21h returns them in AX with CF set (0 = success).
#pragma once

#include <cstdint>

namespace dos {

using DosErr = uint16_t;

constexpr DosErr kErrNone = 0;
constexpr DosErr kErrInvalidFunction = 1;
constexpr DosErr kErrFileNotFound = 2;
constexpr DosErr kErrPathNotFound = 3;
constexpr DosErr kErrTooManyOpenFiles = 4;
constexpr DosErr kErrAccessDenied = 5;
constexpr DosErr kErrInvalidHandle = 6;
constexpr DosErr kErrMcbDestroyed = 7;
constexpr DosErr kErrInsufficientMemory = 8;
constexpr DosErr kErrInvalidBlock = 9;
constexpr DosErr kErrBadEnvironment = 10;
constexpr DosErr kErrBadFormat = 11;
constexpr DosErr kErrInvalidAccess = 12;
constexpr DosErr kErrInvalidData = 13;
constexpr DosErr kErrInvalidDrive = 15;
constexpr DosErr kErrCurrentDirectory = 16;
constexpr DosErr kErrNotSameDevice = 17;
constexpr DosErr kErrNoMoreFiles = 18;
constexpr DosErr kErrWriteProtect = 19;
constexpr DosErr kErrNotReady = 21;
constexpr DosErr kErrSharingViolation = 32;
constexpr DosErr kErrLockViolation = 33;
constexpr DosErr kErrFileExists = 80;
constexpr DosErr kErrFailOnInt24 = 83;

// A short text for test output and logs.
const char* DosErrText(DosErr e);

}  // namespace dos
