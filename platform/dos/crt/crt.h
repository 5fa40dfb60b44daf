// The DOS C run time of DOS programs: low-level handles and streams with text and binary
// semantics, file and directory calls, environment, keyboard, time. All I/O goes through the
// emulated INT 21h (so hooks on the vector chain see it), never to the host.
//
// Text mode: reads turn CR LF into LF (a lone CR stays) and stop at the first Ctrl-Z; writes
// turn LF into CR LF. Binary mode passes bytes unchanged. Streams are unbuffered, so ftell is
// the handle's position.
//
// Per-program state (the transfer buffer in DOS memory, each handle's text or binary mode, the
// open streams) belongs to the process that made it, so a child and its parent, or a later
// program that gets the same PSP segment, never share it. A program ending through exit()
// closes its streams; DOS closes its handles.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/kernel/localtime.h"

namespace dos::crt {

// --- Types and constants (the values of the original run time) ---------------------------------
constexpr int O_RDONLY = 0x0000, O_WRONLY = 0x0001, O_RDWR = 0x0002, O_APPEND = 0x0008;
constexpr int O_CREAT = 0x0100, O_TRUNC = 0x0200, O_EXCL = 0x0400;
constexpr int O_TEXT = 0x4000, O_BINARY = 0x8000;
constexpr int SH_COMPAT = 0x00, SH_DENYRW = 0x10, SH_DENYWR = 0x20, SH_DENYRD = 0x30, SH_DENYNO = 0x40;
constexpr int kENOENT = 2, kEBADF = 9, kENOMEM = 12, kEACCES = 13, kEEXIST = 17, kEINVAL = 22, kEMFILE = 24;

struct FILE;   // a stream

int Errno();
int ErrnoFromDos(uint16_t dos_error);

// --- Low-level I/O -------------------------------------------------------------------------
int open(const char* path, int oflag);
int sopen(const char* path, int oflag, int shflag);
int read(int fd, void* buf, unsigned n);
int write(int fd, const void* buf, unsigned n);
long lseek(int fd, long offset, int whence);
int chsize(int fd, long size);
int close(int fd);

// --- Streams -------------------------------------------------------------------------------
FILE* fopen(const char* path, const char* mode);   // "r", "w", "a", "+", "t", "b"
int fclose(FILE* f);
char* fgets(char* buf, int n, FILE* f);
int fputs(const char* s, FILE* f);
int fprintf(FILE* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
size_t fread(void* buf, size_t size, size_t n, FILE* f);
size_t fwrite(const void* buf, size_t size, size_t n, FILE* f);
int fseek(FILE* f, long offset, int whence);
long ftell(FILE* f);
int feof(FILE* f);
int fileno(FILE* f);
int flushall();                                    // the number of open streams (unbuffered)

// --- Files and directories -----------------------------------------------------------------
int remove(const char* path);
int rename(const char* from, const char* to);
int access(const char* path, int mode);            // 0 existence, 2 write, 4 read
int mkdir(const char* path);
int rmdir(const char* path);
// stat: st_mode from the attributes (directory or regular; read always, write unless
// read-only, execute for .COM, .EXE, .BAT), size, modification time from the DOS date and
// time as local time, drive (0 = A:). Wildcards and missing names: ENOENT. The mode bits are
// k-prefixed and the time field names its unit: the host's headers make macros of the plain
// names.
constexpr unsigned kS_IFMT = 0xF000, kS_IFDIR = 0x4000, kS_IFREG = 0x8000;
constexpr unsigned kS_IREAD = 0x0100, kS_IWRITE = 0x0080, kS_IEXEC = 0x0040;
struct stat_t { unsigned st_mode = 0; int st_dev = 0; uint32_t st_size = 0; int64_t st_mtime_s = 0; };
int stat(const char* path, stat_t* out);
int chdir(const char* path);
std::string getcwd();
int getdrive();                                    // 1 = A:
int chdrive(int drive);                            // 1 = A:; 0 or -1
int getfileattr(const char* path, unsigned* attr);
int setfileattr(const char* path, unsigned attr);
int getftime(int fd, unsigned* date, unsigned* time);
int setftime(int fd, unsigned date, unsigned time);
// Free space of drive (1 = A:, 0 current): total and available clusters, geometry.
struct diskfree_t { unsigned total_clusters, avail_clusters, sectors_per_cluster, bytes_per_sector; };
int getdiskfree(int drive, diskfree_t* out);
// The 43-byte find record (find_record.h), kept by the caller between calls.
struct find_t { uint8_t record[43]; unsigned attrib; unsigned wr_time, wr_date; uint32_t size; std::string name; };
int findfirst(const char* pattern, unsigned attr, find_t* f);
int findnext(find_t* f);
std::string tmpnam();                              // a name in the current directory

// --- Environment, keyboard, time ----------------------------------------------------------------
const char* getenv(const char* name);              // valid until the next getenv
std::vector<std::string> environ();
int getch();
int getche();
int kbhit();
int64_t time();
LocalTime localtime(int64_t t);
int64_t mktime(LocalTime* t);                      // -1 on failure
// The BIOS tick count of the day (18.2 a second; back to 0 at midnight), through INT 1Ah.
long clock_ticks();
[[noreturn]] void exit(int code);

// --- Memory (DOS memory blocks through 48h/49h: failure is reachable) ---------------------------
// The block lies in the machine's memory at paragraph 0 of its segment; nullptr and ENOMEM
// when DOS has no block of that size.
void* malloc(size_t n);
void* calloc(size_t n, size_t size);
void free(void* p);

}  // namespace dos::crt
