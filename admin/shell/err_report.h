// Failure reports of the console: the operation titles, the result-code texts, the composed
// report "<title>:  <text>  (XXXXh)" in one warning box, the "~1".."~9" template formatter, and
// the switch that silences reports while the shell tears its windows down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr int ERR_kTitleCount = 106;
constexpr int ERR_kResultCount = 177;
constexpr size_t ERR_kReportSize = 200;     // the composed message and its expansion
constexpr char ERR_kUnknownText[] = "Internal error.  Call Morvane  Technical Support.";

// Operation titles the shell names itself.
constexpr uint16_t ERR_kTitleAttachInit = 59;
constexpr uint16_t ERR_kTitleConfigNotRead = 67;
constexpr uint16_t ERR_kTitleConfigNotWritten = 68;
constexpr uint16_t ERR_kTitleAdminInit = 69;

// The console's own result codes that the shell returns.
constexpr int16_t ERR_kNoMemory = 0x0B01;
constexpr int16_t ERR_kNoServers = 0x0B3C;
constexpr int16_t ERR_kGuiError = 0x0B29;
constexpr int16_t ERR_kIniNotWritten = 0x0B2A;
constexpr int16_t ERR_kNoTimer = 0x0B2C;
constexpr int16_t ERR_kNoPreferences = 0x0B3B;
constexpr int16_t ERR_kLoadFailed = 0x0B45;

// A list of texts for the placeholders: slot k takes text k (from 1); a slot with no text, or
// a null text, expands to the empty text.
struct ERR_tTexts {
  const char* const* texts = nullptr;
  int count = 0;
  ERR_tTexts() = default;
  ERR_tTexts(const char* const* t, int n) : texts(t), count(n) {}
};

// --- Reports ------------------------------------------------------------------------------------
// Composes and expands the report of `code` under `title` and shows it in a warning box; the
// box's answer, or 0 at once while reports are off.
int ERR_Report(int16_t code, uint16_t title, ERR_tTexts texts);
inline int ERR_Report(int16_t code, uint16_t title, std::initializer_list<const char*> texts = {}) {
  return ERR_Report(code, title, ERR_tTexts(texts.begin(), static_cast<int>(texts.size())));
}
void ERR_EnableReports(int on);
bool ERR_ReportsEnabled();
// A warning box with the product caption; the box's answer.
int ERR_ShowMessage(const char* text);

// --- Composition ----------------------------------------------------------------------------------
// Title, ":  ", the code's text and "  (%04Xh)", within size-1 characters and terminated.
void ERR_ComposeMessage(char* buffer, size_t size, int16_t code, uint16_t title);
// The title's text (numbers above 105, taken unsigned, give entry 105), cut to size-1.
void ERR_OperationTitle(uint16_t title, char* buffer, size_t size);
// The code's text cut to size-10 characters, then "  (%04Xh)". Nothing for a size below 10.
void ERR_ResultText(int16_t code, char* buffer, size_t size);
// The table's text of `code`, or ERR_kUnknownText.
const char* ERR_TextOf(int16_t code);
const char* ERR_TitleOf(uint16_t title);

// --- Templates ------------------------------------------------------------------------------------
// "~1".."~9" insert their slot's text, "~~" one tilde, "~" before anything else vanishes.
// Nothing is written without a buffer or template or for size 0; else always terminated.
void ERR_FormatMessage(char* buffer, size_t size, const char* templ, ERR_tTexts texts);
void ERR_FormatText(char* buffer, size_t size, const char* templ, ERR_tTexts texts);
inline void ERR_FormatText(char* buffer, size_t size, const char* templ, std::initializer_list<const char*> texts = {}) {
  ERR_FormatText(buffer, size, templ, ERR_tTexts(texts.begin(), static_cast<int>(texts.size())));
}

// --- Tables (tests) ---------------------------------------------------------------------------
struct ERR_tResultText {
  uint16_t code;
  const char* text;
};
const ERR_tResultText* ERR_ResultTable();   // ERR_kResultCount entries

KV_PROGRAM_END
