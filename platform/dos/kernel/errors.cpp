/*
 * Maps a DOS error number to a short English text through one switch. The codes that errors.h
 * defines each have a case; a number outside that set, such as 14 or 20, gives "unknown error".
 * The result is a string literal, so it is not null and must not be freed. DosErr is a plain
 * integer, so a code added to the header without a case here still compiles and reads as unknown.
 */
#include "platform/dos/kernel/errors.h"

namespace dos {

const char* DosErrText(DosErr e) {
  switch (e) {
    case kErrNone: return "no error";
    case kErrInvalidFunction: return "invalid function";
    case kErrFileNotFound: return "file not found";
    case kErrPathNotFound: return "path not found";
    case kErrTooManyOpenFiles: return "too many open files";
    case kErrAccessDenied: return "access denied";
    case kErrInvalidHandle: return "invalid handle";
    case kErrMcbDestroyed: return "memory control blocks destroyed";
    case kErrInsufficientMemory: return "insufficient memory";
    case kErrInvalidBlock: return "invalid memory block address";
    case kErrBadEnvironment: return "invalid environment";
    case kErrBadFormat: return "invalid format";
    case kErrInvalidAccess: return "invalid access code";
    case kErrInvalidData: return "invalid data";
    case kErrInvalidDrive: return "invalid drive";
    case kErrCurrentDirectory: return "attempt to remove current directory";
    case kErrNotSameDevice: return "not same device";
    case kErrNoMoreFiles: return "no more files";
    case kErrWriteProtect: return "write-protected disk";
    case kErrNotReady: return "drive not ready";
    case kErrSharingViolation: return "sharing violation";
    case kErrLockViolation: return "lock violation";
    case kErrFileExists: return "file exists";
    case kErrFailOnInt24: return "fail on INT 24h";
    default: return "unknown error";
  }
}

}  // namespace dos
