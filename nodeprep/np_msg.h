// NODEPREP's messages: the table of labelled texts, the scrambled message file that replaces
// them by label, the field names turned into print conversions, and the two printers (an
// ordinary message, and an error that waits for Enter).
//
// The printers format with their own formatter over a typed list of values: a conversion is
// filled only from a value of its kind. A text from the message file must hold the same
// conversions, in the same order, as the built-in text it replaces (FORMAT_STRING_ERR, -3),
// so that a rewording can never read a value the caller did not pass.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "nodeprep/np_texts.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

struct NP_Arg {
  char kind;          // 's' text, 'i' int, 'l' long, 'c' character, 'f' floating point
  long i = 0;
  double f = 0;
  const char* s = "";
  NP_Arg(const char* v) : kind('s'), s(v ? v : "") {}
  NP_Arg(int v) : kind('i'), i(v) {}
  NP_Arg(long v) : kind('l'), i(v) {}
  NP_Arg(char v) : kind('c'), i(static_cast<unsigned char>(v)) {}
  NP_Arg(double v) : kind('f'), f(v) {}
};
using NP_Args = std::initializer_list<NP_Arg>;

struct NP_Settings {
  bool quiet = false;            // /Q
  bool pause = true;             // cleared by /P
  long error_timeout = 10;       // seconds an error waits
};
NP_Settings& NP_Config();

// The text of entry `index` as the table holds it now.
const char* NP_Text(int index);
// The label of entry `index` (nullptr for the empty ones).
const char* NP_Label(int index);

// The built-in table, then the message file at `path` (read, descrambled, applied), then the
// fields of every text turned into conversions. 0 or the first error.
int INIT_STRINGS(const char* path);
void INIT_DEFAULT_STRINGS();
int READ_STRINGS(const char* path);
int PARSE_STRINGS();
const char* GET_FORMAT_STRING(const char* field, int length);

// Formats `text` with `values` into out (cap bytes with the NUL; longer output is cut). Every
// conversion takes the next value of its kind; a missing or mismatched value prints nothing.
void NP_Format(char* out, int cap, const char* text, NP_Args values);
// Prints entry `index` with word wrap unless in quiet mode.
void MESSAGE(int first_indent, int indent, int index, NP_Args values = {});
// Prints entry `index` (also in quiet mode) and, unless /P, waits for Enter or the time-out.
void ERROR_MESSAGE(int index, NP_Args values = {});
void FPRINT_WORD_WRAP(const char* text, int first_indent, int indent);
// Plain console output (prompts and progress lines).
void NP_Print(const char* text);

KV_PROGRAM_END
