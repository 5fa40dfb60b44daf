// TSCALL (see tscall.h): arguments from the procedure's description, the call through the
// generic stub parts, the reply shown from the same description.
#include "tsiface/tscall/tscall.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/rpc/rpc_call.h"
#include "common/util/pwd.h"
#include "netlib/nlimport/nlimport.h"
#include "platform/win16/kernel.h"
#include "tsiface/adm_conn.h"
#include "tsiface/adm_job.h"
#include "tsiface/demo/tsdemo.h"
#include "tsiface/tsi_text.h"

KV_PROGRAM_BEGIN
namespace {

using Bytes = std::vector<uint8_t>;

bool ParseNumber(const std::string& w, int64_t lo, int64_t hi, int64_t* out) {
  if (w.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(w.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParseChar(const std::string& w, uint8_t* out) {
  if (w.size() == 3 && w.front() == '\'' && w.back() == '\'') {
    *out = static_cast<uint8_t>(w[1]);
    return true;
  }
  int64_t v = 0;
  if (!ParseNumber(w, -128, 255, &v)) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

// field=value,... into a record's bytes; "" or why not.
std::string FillRecord(const TSI_tRecord& d, const std::string& spec, Bytes* record) {
  size_t at = 0;
  while (at < spec.size()) {
    size_t comma = spec.find(',', at);
    if (comma == std::string::npos) comma = spec.size();
    const std::string item = spec.substr(at, comma - at);
    at = comma + 1;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return "\"" + item + "\" is not field=value";
    const std::string name = item.substr(0, eq), value = item.substr(eq + 1);
    uint16_t offset = 0;
    const TSI_tField* f = TSI_FindField(d, name.c_str(), &offset);
    if (f == nullptr) return std::string(d.name) + " has no field " + name;
    int64_t v = 0;
    switch (f->kind) {
      case TSI_kU16:
      case TSI_kS16:
        if (!ParseNumber(value, -32768, 65535, &v)) return "bad value for " + name;
        TSI_WriteInt(record->data(), offset, f->kind, static_cast<int32_t>(v));
        break;
      case TSI_kU32:
      case TSI_kS32:
        if (!ParseNumber(value, INT32_MIN, UINT32_MAX, &v)) return "bad value for " + name;
        TSI_WriteInt(record->data(), offset, f->kind, static_cast<int32_t>(v));
        break;
      case TSI_kChar: {
        uint8_t c = 0;
        if (!ParseChar(value, &c)) return "bad value for " + name;
        (*record)[offset] = c;
        break;
      }
      case TSI_kCharArray:
      case TSI_kString:
        if (value.size() > f->count) return name + " holds at most " + std::to_string(f->count) + " characters";
        std::memset(record->data() + offset, 0, f->count);
        std::memcpy(record->data() + offset, value.data(), value.size());
        break;
      default: return name + " cannot be given on the command line";
    }
  }
  return "";
}

// One argument into its storage (sized by the caller); `null` set for a null value.
std::string ParseArg(const TSI_tParam& p, const std::string& w, uint32_t access, Bytes* value,
                     bool* null) {
  *null = false;
  int64_t v = 0;
  switch (p.elem) {
    case TSI_kEU32:
      if (w == "@access") v = access;
      else if (!ParseNumber(w, 0, UINT32_MAX, &v)) return "bad 32-bit value \"" + w + "\" for " + p.name;
      TSI_WriteInt(value->data(), 0, TSI_kU32, static_cast<int32_t>(v));
      return "";
    case TSI_kEU16:
      if (!ParseNumber(w, 0, 65535, &v)) return "bad 16-bit value \"" + w + "\" for " + p.name;
      TSI_WriteInt(value->data(), 0, TSI_kU16, static_cast<int32_t>(v));
      return "";
    case TSI_kES16:
      if (!ParseNumber(w, -32768, 32767, &v)) return "bad 16-bit value \"" + w + "\" for " + p.name;
      TSI_WriteInt(value->data(), 0, TSI_kS16, static_cast<int32_t>(v));
      return "";
    case TSI_kECHAR:
      if (!ParseChar(w, value->data())) return "bad character \"" + w + "\" for " + p.name;
      return "";
    case TSI_kENAME32:
      if (w.size() > TSI_kName32Size) return std::string(p.name) + " holds at most 32 characters";
      std::memcpy(value->data(), w.data(), w.size());
      return "";
    case TSI_kETEXT:
      if (w == "null") {
        *null = true;
      } else {
        value->assign(w.begin(), w.end());
        value->push_back(0);
      }
      return "";
    case TSI_kEREC:
    case TSI_kERECNULL:
      if (w == "null") {
        if (p.elem == TSI_kEREC) return std::string(p.name) + " cannot be null";
        *null = true;
        return "";
      }
      if (w == "zero") return "";
      return FillRecord(*p.record, w, value);
    case TSI_kEU32ARRAY: {
      size_t at = 0, k = 0;
      while (at <= w.size() && !w.empty()) {
        size_t comma = w.find(',', at);
        if (comma == std::string::npos) comma = w.size();
        if (k >= p.count || !ParseNumber(w.substr(at, comma - at), 0, UINT32_MAX, &v)) {
          return "bad id list \"" + w + "\" for " + p.name;
        }
        TSI_WriteInt(value->data(), static_cast<uint16_t>(4 * k++), TSI_kU32, static_cast<int32_t>(v));
        at = comma + 1;
      }
      return "";
    }
    default: return std::string(p.name) + " is not sent";
  }
}

// The argument block of a described procedure: its first member is the block itself, so
// that the wrappers find the description behind it.
struct Generic {
  void* p[TSI_kMaxParams + 1];
  const TSI_tProc* proc;
};

int16_t GenericEnc(RPC_tBuffer* buffer, RPC_tCallHeader header, void* args) {
  auto* g = static_cast<Generic*>(args);
  return TSI_EncodeRequest(*g->proc, buffer, &header, g->p);
}

int16_t GenericDec(RPC_tBuffer* buffer, RPC_tReplyHeader* header, void* args) {
  auto* g = static_cast<Generic*>(args);
  return TSI_DecodeReply(*g->proc, buffer, header, g->p);
}

std::string Outcome(const TSI_tProc& proc, int16_t result) {
  if ((static_cast<uint16_t>(result) & RPC_kRemoteFailure) != 0) {
    char t[80];
    std::snprintf(t, sizeof t, "0x%04X (call failed: %d)", static_cast<uint16_t>(result), RPC_GetLastStatus());
    return t;
  }
  if (proc.result == TSI_kResU16) return std::to_string(static_cast<uint16_t>(result));
  if (proc.result == TSI_kResCHAR) return TSI_ElemText(TSI_tParam{"", TSI_kDirOUT, TSI_kECHAR, nullptr, 0}, reinterpret_cast<const uint8_t*>(&result), 1);
  return std::to_string(result);
}

// Calls the procedure; the reply (or why not) into *out. Returns the stub's result.
int16_t Call(NL_tConnId* conn, const TSI_tProc& proc, const std::vector<std::string>& words,
             uint32_t access, std::string* out) {
  std::vector<Bytes> values(proc.nparams);
  std::vector<const void*> pointers(proc.nparams, nullptr);
  std::vector<uint32_t> counts(proc.nparams, 1);
  Generic g{};
  g.proc = &proc;
  size_t w = 0;
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    uint32_t size = TSI_ElemSize(p);
    if (p.elem == TSI_kEU32ARRAY) size *= p.count;
    if (p.elem == TSI_kERECARRAY) {
      size *= static_cast<uint32_t>(TSI_ReadInt(values[p.count].data(), 0, TSI_kU16));
      if (size == 0) size = 1;
    }
    values[i].assign(size == 0 ? 1 : size, 0);
    bool null = false;
    if (TSI_Sends(p)) {
      const std::string why = ParseArg(p, words[w++], access, &values[i], &null);
      if (!why.empty()) {
        *out += "tscall: " + why + "\r\n";
        return -1;
      }
    }
    pointers[i] = null ? nullptr : values[i].data();
    const bool by_pointer = p.dir == TSI_kDirIN && (p.elem == TSI_kENAME32 || p.elem == TSI_kETEXT ||
                                                   p.elem == TSI_kEREC || p.elem == TSI_kERECNULL);
    g.p[i] = by_pointer ? TSI_VoidPtr(&pointers[i]) : TSI_VoidPtr(values[i].data());
  }
  const int16_t r = TSI_Invoke(proc, conn, &g, g.p, GenericEnc, GenericDec);
  *out += std::string(proc.name) + " -> " + Outcome(proc, r) + "\r\n";
  if ((static_cast<uint16_t>(r) & RPC_kRemoteFailure) != 0) return r;
  for (uint16_t i = 0; i < proc.nparams; ++i) {
    const TSI_tParam& p = proc.params[i];
    if (!TSI_Receives(p)) continue;
    if (p.elem == TSI_kERECARRAY) {
      // The count parameter says how many records arrived.
      const auto n = static_cast<uint32_t>(TSI_ReadInt(values[p.count].data(), 0, TSI_kU16));
      *out += "  " + std::string(p.name) + ": " + std::to_string(n) + "\r\n";
      for (uint32_t k = 0; k < n; ++k) {
        *out += "    " + TSI_RecordText(*p.record, values[i].data() + k * p.record->size, p.record->size) + "\r\n";
      }
      continue;
    }
    *out += "  " + std::string(p.name) + "=" + TSI_ElemText(p, values[i].data(), 1) + "\r\n";
  }
  return r;
}

int Run(const std::vector<std::string>& words_in, std::string* out) {
  std::vector<std::string> words = words_in;
  bool attach = false;
  std::string password;
  if (words.size() >= 2 && words[0] == "-a") {
    attach = true;
    password = words[1];
    words.erase(words.begin(), words.begin() + 2);
  }
  if (words.empty()) return 2;
  const TSI_tProc* proc = TSCALL_FindProc(words[0]);
  if (proc == nullptr || static_cast<int>(words.size()) - 1 != TSCALL_ArgCount(*proc)) return 2;
  words.erase(words.begin());

  uint8_t address[12] = {};
  char name[48] = {};
  if (TSDEMO_FindTapeServer(address, name) != 0) {
    *out += "tscall: no Tape Server in the bindery\r\n";
    return 1;
  }
  NL_tConnId conn = -1;
  const int16_t opened = ADM_OpenConn(RPC_tAddrDesc{12, address}, &conn);
  if (opened != 0) {
    *out += "ADM_OpenConn -> " + std::to_string(static_cast<uint16_t>(opened)) + "\r\n";
    return 1;
  }
  uint32_t access = 0;
  int status = 0;
  if (attach) {
    // The console's attach: the password in upper case, scrambled with the server's name.
    ADM_tPumpRec who{};
    for (size_t i = 0; i < password.size() && i < sizeof who.password; ++i) {
      const auto c = static_cast<unsigned char>(password[i]);
      who.password[i] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    char key[49] = {};
    PWD_MakeKey(key, name);
    PWD_Scramble(who.password, sizeof who.password, reinterpret_cast<const uint8_t*>(key), std::strlen(key));
    const int16_t r = ADM_ValidateAccess(&conn, &access, &who);
    *out += "ADM_ValidateAccess (supervisor) -> " + std::to_string(static_cast<uint16_t>(r)) +
            ", access id " + std::to_string(access) + "\r\n";
    if (r != 0) status = 1;
  }
  if (status == 0 && Call(&conn, *proc, words, access, out) != 0) status = 1;
  ADM_CloseConn(&conn);
  return status;
}

}  // namespace

const TSI_tProc* TSCALL_FindProc(const std::string& word) {
  int64_t n = 0;
  if (ParseNumber(word, 0, 32767, &n)) return TSI_FindProc(ADM_kJobProcs, ADM_kJobProcCount, static_cast<int16_t>(n));
  return TSI_FindProcByName(ADM_kJobProcs, ADM_kJobProcCount, word.c_str());
}

int TSCALL_ArgCount(const TSI_tProc& proc) {
  int n = 0;
  for (uint16_t i = 0; i < proc.nparams; ++i) n += TSI_Sends(proc.params[i]) ? 1 : 0;
  return n;
}

std::string TSCALL_CheckArg(const TSI_tParam& p, const std::string& word) {
  uint32_t size = TSI_ElemSize(p);
  if (p.elem == TSI_kEU32ARRAY) size *= p.count;
  Bytes value(size == 0 ? 1 : size, 0);
  bool null = false;
  return ParseArg(p, word, 0, &value, &null);
}

std::vector<std::string> TSCALL_Split(const std::string& line) {
  std::vector<std::string> words;
  std::string w;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(w);
      w.clear();
      any = false;
    } else {
      w += c;
      any = true;
    }
  }
  if (any) words.push_back(w);
  return words;
}

std::string TSCALL_Join(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) {
    if (!s.empty()) s += ' ';
    const bool quote = w.empty() || w.find(' ') != std::string::npos;
    s += quote ? "\"" + w + "\"" : w;
  }
  return s;
}

int TSCALL_WinMain(win::HINSTANCE, win::HINSTANCE, win::LPSTR command_line, int) {
  std::string out;
  const int status = Run(TSCALL_Split(command_line != nullptr ? command_line : ""), &out);
  NL_RESET();
  const win::HFILE f = win::_lcreat(TSCALL_kOutFile, 0);
  if (f != win::HFILE_ERROR) {
    win::_lwrite(f, out.data(), static_cast<win::UINT>(out.size()));
    win::_lclose(f);
  }
  return status;
}

void TSCALL_RegisterModule() {
  win::ModuleImage m;
  m.entry = "TSCALL";
  m.module_name = "TSCALL";
  m.win_main = &TSCALL_WinMain;
  m.imports = {"NLTRANS.DLL", "NWNETAPI.DLL"};
  win::RegisterModuleImage(std::move(m));
}

KV_PROGRAM_END
