// LZEXPAND: reading files that may be SZDD-compressed as if they were not, and copying them
// expanded. A compressed file opened for reading gets an LZ handle (kLzHandleBase and up) whose
// reads give the expanded bytes; any other file keeps its DOS handle, read through unchanged.
// All file access goes through KERNEL's file calls (OpenFile, _lread, _lwrite, _lclose).
#pragma once

#include "platform/win16/kernel.h"
#include "platform/win16/types.h"

namespace win {

// --- Results ------------------------------------------------------------------------------------
constexpr int LZERROR_BADINHANDLE = -1;    // the source could not be opened or is no handle
constexpr int LZERROR_BADOUTHANDLE = -2;   // the destination is no handle
constexpr int LZERROR_READ = -3;           // the source could not be read, or is corrupt
constexpr int LZERROR_WRITE = -4;          // the destination could not be written (disk full)
constexpr int LZERROR_GLOBALLOC = -5;      // no memory for the expansion
constexpr int LZERROR_GLOBLOCK = -6;
constexpr int LZERROR_BADVALUE = -7;       // a bad argument
constexpr int LZERROR_UNKNOWNALG = -8;     // an SZDD header with an unknown mode

constexpr int kLzHandleBase = 400;         // LZ handles are kLzHandleBase + slot
constexpr int kLzMaxHandles = 16;

// --- Calls -----------------------------------------------------------------------------------------
// LZStart and LZDone bracket a run of CopyLZFile calls; LZStart returns 1.
int LZStart();
void LZDone();

// OpenFile with the style given; a file opened for reading only (no OF_WRITE, OF_READWRITE,
// OF_CREATE, OF_EXIST, OF_DELETE, OF_PARSE) goes through LZInit. Returns the handle, or
// LZERROR_BADINHANDLE when OpenFile failed, or LZInit's error.
int LZOpenFile(LPCSTR name, OFSTRUCT* of, UINT style);

// Takes an open DOS file: an SZDD file is expanded and its DOS handle closed, an LZ handle
// returned; another file is rewound and its own handle returned.
int LZInit(HFILE source);

// Up to `count` expanded bytes; the number read, or LZERROR_BADINHANDLE / LZERROR_READ.
int LZRead(int file, void* buffer, int count);

// Copies the source (an LZ or DOS handle) into the DOS handle `dest`, expanded. The number of
// bytes written, or an LZERROR code. Neither handle is closed.
LONG LZCopy(int source, int dest);
LONG CopyLZFile(int source, int dest);

// Closes an LZ handle or a DOS handle.
void LZClose(int file);

}  // namespace win
