// The pump's local file system: files opened, read, written and closed for the tasks, with
// DOS failures mapped to the engine's codes; attributes, free space, directories; encoded
// paths and DOS paths; and the walker, which lists the volumes (C: to Z:, without remote and
// substituted drives) and walks their trees depth first for browsing, backup and the data
// potential.
//
// Every file reaches the disks through the machine's DOS: handles through the platform's C
// run time, everything else through the DOS services of lfs_dos.h. Never the host's files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/util/lst.h"
#include "common/util/rule.h"
#include "platform/sys/program.h"
#include "pump/pmp_engine.h"

KV_PROGRAM_BEGIN

// Kinds of LFS_CanonPath and LFS_PathKind.
constexpr int16_t LFS_kKindVolume = 1;
constexpr int16_t LFS_kKindDir = 2;
constexpr int16_t LFS_kKindFile = 3;

constexpr int LFS_kMaxListPath = 70;            // paths this long or longer are not listed
constexpr uint16_t LFS_kFindAttr = 0x37;        // every entry but volume labels

struct LFS_tOpenFile {
  LST_tNode links;
  uint32_t handle;
  uint32_t operation;
  char path[PMP_kPathSize];
  int16_t dos_handle;
};

int16_t LFS_Init();
int16_t LFS_Shutdown();

// --- Paths ----------------------------------------------------------------------------------------
// A DOS path encoded with the pump's name as station (kinds above). 2336 when a nonzero
// operation handle names no operation, 2338 when the result does not fit.
int16_t LFS_CanonPath(uint32_t operation, const char* dos_path, char* out, size_t out_size,
                      int16_t kind);
// Drops everything up to and including the first 01 08, then decodes. 2338 when it cannot.
int16_t LFS_DecodePath(uint32_t operation, const char* encoded, char* out, size_t out_size);
// A path that a restore may write to: one drive letter, no component ".", ".." or "..." and
// none holding "\", "/" or ":", and a DOS path shorter than 144 bytes. 0 or 2338.
int16_t LFS_CheckRestorePath(const char* encoded);

// --- Files ------------------------------------------------------------------------------------------
// Opens the file of `encoded` for the operation's type; header (may be null) is the item's
// stream header chain of header_size bytes, whose DATA record gives the expected size.
int16_t LFS_OpenFile(pmp_tOperation* op, uint32_t* handle, uint8_t* header, uint32_t header_size,
                     const char* encoded);
int16_t LFS_ReadFile(uint32_t handle, uint16_t* count, void* buffer);
int16_t LFS_WriteFile(uint32_t handle, uint16_t* count, const void* buffer);
int16_t LFS_CloseFile(uint32_t handle);
// The path a file was opened under ("" for no such handle).
const char* LFS_FilePath(uint32_t handle);

// --- Names, attributes, space -------------------------------------------------------------------
int16_t LFS_ClearArchive(uint32_t operation, const char* encoded);   // 0 or the DOS error
int16_t LFS_ClearReadOnly(const char* dos_path);                     // 0 or the DOS error
int16_t LFS_PathKind(const char* dos_path, int16_t* kind);           // 0 or the DOS error
int16_t LFS_VolumeExists(const char* dos_path);                      // 1 or 0
// Free space of the drive of a DOS path: mode 1 available clusters, mode 2 free bytes; -1
// when the query fails.
int64_t LFS_FreeSpace(const char* dos_path, int mode);
int16_t LFS_MakeDirs(pmp_tOperation* op, const char* dos_path);
int16_t LFS_IsSwapFile(const char* encoded);
// The target's name made free: the extension's last characters become a counter.
// 0, or 2338 when no free name is left.
int16_t pmp_UniqueName(char* dos_path);

// --- The walker ------------------------------------------------------------------------------------
int16_t pmp_EnumFirst(pmp_tOperation* op, const uint8_t* rule, int16_t* length, uint8_t* out);
int16_t pmp_EnumNext(pmp_tOperation* op, int16_t* length, uint8_t* out);
int16_t LFS_ListVolume(pmp_tOperation* op, int16_t* length, uint8_t* out);
void LFS_ResetWalk(pmp_tOperation* op);
// The stream header chain of one directory or volume named by its encoded path (the parent
// directories of a backup): a path ending with 01 02 gives a "ZQVH" head; any other is looked
// up by a find call (2339 when it is not there) and gives a "ZQDH" head with its DOS1 record.
// out holds PMP_kItemBufferSize bytes.
int16_t LFS_BuildPathHeader(pmp_tOperation* op, const char* encoded, int16_t* length, uint8_t* out);

KV_PROGRAM_END
