// DDEML: instances, string handles, the service names servers register, conversations and
// transactions between tasks of one Windows session. A server instance answers through its
// callback, always on its own task: DDEML keeps a hidden window per instance and carries each
// connect and transaction to the server's window as a message, so the server runs it from its
// message loop. A client waits for the answer in a loop that dispatches its own messages, up
// to the transaction's time-out.
#pragma once

#include "platform/win16/types.h"

namespace win {

// --- Types ----------------------------------------------------------------------------------------
using HSZ = DWORD;
using HCONV = DWORD;
using HDDEDATA = DWORD;
using PFNCALLBACK = HDDEDATA (*)(UINT type, UINT fmt, HCONV conv, HSZ hsz1, HSZ hsz2,
                                 HDDEDATA data, DWORD data1, DWORD data2);

struct CONVCONTEXT {
  UINT cb = sizeof(CONVCONTEXT);
  UINT wFlags = 0;
  UINT wCountryID = 0;
  int iCodePage = 0;
  DWORD dwLangID = 0;
  DWORD dwSecurity = 0;
};

constexpr UINT CF_TEXT = 1;
constexpr int CP_WINANSI = 1004;

constexpr DWORD APPCLASS_STANDARD = 0x00000000;
constexpr DWORD APPCMD_CLIENTONLY = 0x00000010;
constexpr DWORD APPCMD_FILTERINITS = 0x00000020;

constexpr UINT XCLASS_BOOL = 0x1000;
constexpr UINT XCLASS_DATA = 0x2000;
constexpr UINT XCLASS_FLAGS = 0x4000;
constexpr UINT XCLASS_NOTIFICATION = 0x8000;
constexpr UINT XTYP_CONNECT = 0x0060 | XCLASS_BOOL;
constexpr UINT XTYP_CONNECT_CONFIRM = 0x0070 | XCLASS_NOTIFICATION;
constexpr UINT XTYP_DISCONNECT = 0x00C0 | XCLASS_NOTIFICATION;
constexpr UINT XTYP_EXECUTE = 0x0050 | XCLASS_FLAGS;
constexpr UINT XTYP_REQUEST = 0x00B0 | XCLASS_DATA;

constexpr HDDEDATA DDE_FACK = 0x8000;
constexpr HDDEDATA DDE_FBUSY = 0x4000;
constexpr HDDEDATA DDE_FNOTPROCESSED = 0x0000;

constexpr UINT DNS_REGISTER = 0x0001;
constexpr UINT DNS_UNREGISTER = 0x0002;

constexpr UINT TIMEOUT_ASYNC = 0xFFFF;

constexpr UINT DMLERR_NO_ERROR = 0;
constexpr UINT DMLERR_DLL_USAGE = 0x4004;
constexpr UINT DMLERR_EXECACKTIMEOUT = 0x4006;
constexpr UINT DMLERR_INVALIDPARAMETER = 0x4008;
constexpr UINT DMLERR_NO_CONV_ESTABLISHED = 0x400A;
constexpr UINT DMLERR_NOTPROCESSED = 0x4009;
constexpr UINT DMLERR_DLL_NOT_INITIALIZED = 0x4003;
constexpr UINT DMLERR_UNFOUND_QUEUE_ID = 0x4011;

// --- Instances ----------------------------------------------------------------------------------------
// *inst 0 makes a new instance for the calling task.
UINT DdeInitialize(DWORD* inst, PFNCALLBACK callback, DWORD cmd, DWORD reserved);
BOOL DdeUninitialize(DWORD inst);   // ends the instance's conversations and names
UINT DdeGetLastError(DWORD inst);   // the last error, then cleared

// --- Strings (case-insensitive, per session) ------------------------------------------------------------
HSZ DdeCreateStringHandle(DWORD inst, LPCSTR text, int code_page);
BOOL DdeFreeStringHandle(DWORD inst, HSZ hsz);
DWORD DdeQueryString(DWORD inst, HSZ hsz, LPSTR buffer, DWORD size, int code_page);
int DdeCmpStringHandles(HSZ a, HSZ b);

// --- Servers -------------------------------------------------------------------------------------------
HDDEDATA DdeNameService(DWORD inst, HSZ service, HSZ reserved, UINT cmd);

// --- Conversations -------------------------------------------------------------------------------------
// The first server instance registered for the service that accepts the topic.
HCONV DdeConnect(DWORD inst, HSZ service, HSZ topic, const CONVCONTEXT* context);
BOOL DdeDisconnect(HCONV conv);

// XTYP_EXECUTE with the data; TRUE (1) when the server acknowledged it, else 0 with the error
// (DMLERR_NOTPROCESSED, DMLERR_EXECACKTIMEOUT when no answer came within timeout_ms).
HDDEDATA DdeClientTransaction(const BYTE* data, DWORD size, HCONV conv, HSZ item, UINT fmt,
                              UINT type, DWORD timeout_ms, DWORD* result);

// --- Data ------------------------------------------------------------------------------------------------
HDDEDATA DdeCreateDataHandle(DWORD inst, const BYTE* data, DWORD size, DWORD offset, HSZ item,
                             UINT fmt, UINT cmd);
DWORD DdeGetData(HDDEDATA data, BYTE* out, DWORD max, DWORD offset);   // bytes copied (or size)
BOOL DdeFreeDataHandle(HDDEDATA data);

}  // namespace win
