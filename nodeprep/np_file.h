// NODEPREP's in-memory text files (FILE_BUF) and the scanner over them that reads its
// configuration and message files: pairs of a key, "=" and a value with any white space
// between, ";" starting a comment to the end of the line.
//
// A file is read in binary and its CR LF pairs become line feeds here, so that a Ctrl-Z inside
// the text is kept as text; Ctrl-Z characters that end the file are noted and written back at
// the end, behind anything inserted. Sizes stay within 16 bits (at most 65535 characters).
#pragma once

#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr int NP_kPathSize = 80;

struct FILE_BUF {
  char* buf = nullptr;        // the text; lines end with a line feed; a NUL follows it
  char name[NP_kPathSize] = {};
  uint16_t index = 0;         // current position
  uint16_t size = 0;          // characters in buf, without the NUL
  uint16_t line = 1;          // line of index, from 1
  uint16_t eof_marks = 0;     // Ctrl-Z characters that ended the file on disk
};

// Result codes shared by the program's parts.
enum : int {
  NP_kOk = 0,
  NP_kUsage = 1,
  NP_kNoFixedDisk = 2,
  NP_kNoFileMemory = 22,
  NP_kCmdLine = -1,
  NP_kAngleBracket = -2,
  NP_kFormatString = -3,
  NP_kNoMemory = -4,
  NP_kOpen = -5,
  NP_kRead = -6,
  NP_kSyntax = -7,
  NP_kUnknownLabel = -8,
  NP_kEof = -9,
  NP_kStringLength = -10,
  NP_kDestPath = -13,
  NP_kEarlyOs = -14,
  NP_kInvalidDest = -17,
  NP_kBootDrive = -18,
  NP_kCopy = -19,
  NP_kMakeDir = -20,
  NP_kTooBig = -21,
  NP_kBackup = -22,
  NP_kFixedDisks = -24,
  NP_kSetTime = -25,
};

// Loads `path` (messages for failures: FOPEN_ERROR -5, FILE_TOO_BIG -21, INSUFFICIENT_MEM 22,
// FREAD_ERROR -6). The text always ends with a line feed.
int READ_FILE(const char* path, FILE_BUF* file);
// Writes the text back to its name with CR LF line ends, through a temporary file in the same
// directory renamed over the original only once every byte is written: a failure (FWRITE_ERROR,
// -5) leaves the original as it was.
int WRITE_FILE(FILE_BUF* file);
void CLOSE_FILE(FILE_BUF* file);

uint16_t START_OF_LINE(FILE_BUF* file);
uint16_t END_OF_LINE(FILE_BUF* file);
uint16_t END_OF_FILE(FILE_BUF* file);
int INSERT_TEXT(FILE_BUF* file, const char* text, bool newline);
int INSERT_LINE(FILE_BUF* file, const char* text);
int APPEND_LINE(FILE_BUF* file, const char* text);
void DELETE_LINE(FILE_BUF* file);
int REPLACE_LINE(FILE_BUF* file, const char* text);
void UPDATE_FILE_LINE(FILE_BUF* file);
uint16_t CALC_FILE_LINE(const FILE_BUF* file, uint16_t position);
void GOTO_FILE_LINE(FILE_BUF* file, uint16_t n);
// The line holding index (after NEXT_CHAR), without its line feed, into out (cap bytes with
// the NUL): UNEXPECTED_EOF -9 at the end; a longer line INSUFFICIENT_MEM -4.
int GET_LINE(FILE_BUF* file, char* out, int cap);

// Scanner.
int NEXT_CHAR(FILE_BUF* file);
void SKIP_COMMENT(FILE_BUF* file);
int SGET_STRING(FILE_BUF* file, char* out, int max);
int GET_NEXT_LABEL(FILE_BUF* file, char* out);
int FIND_STRING(FILE_BUF* file, const char* text, uint16_t limit, int* error);
int FIND_LABEL(FILE_BUF* file, const char* text, uint16_t limit, int* error);
// A line that runs the program `name` (with or without .EXE or .COM, any case), not behind
// REM or a batch label; always 0, the answer in *found.
int FIND_COMMAND(FILE_BUF* file, const char* name, uint16_t* line_start, uint16_t* line_length,
                 uint16_t* command_start, uint16_t* command_length, int* found);

bool NP_IsSpace(char c);

KV_PROGRAM_END
