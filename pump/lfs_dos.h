// The DOS services that the pump's file layer calls by INT 21h, as the pump's run time issues
// them: attributes (43h), find first and next (4Eh, 4Fh, through a DTA of the pump's own),
// free space (36h), make directory (39h), the remote-drive IOCTL (4409h), the DOS version (30h)
// and the SUBST flag of a drive in DOS's current-directory structure (from the List of Lists,
// 52h, read through a selector as a Windows program reads real-mode memory).
//
// Paths travel through a small transfer block in DOS memory that LFS_DosInit allocates. Every
// call returns 0 or the DOS error number.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr int LFS_kDosNoMemory = 8;       // DOS error: insufficient memory

int LFS_DosInit();
void LFS_DosShutdown();

int LFS_DosGetAttr(const char* path, uint16_t* attr);
int LFS_DosSetAttr(const char* path, uint16_t attr);
// record: the caller's 43-byte find record, kept between calls.
int LFS_DosFindFirst(const char* pattern, uint16_t attr, uint8_t* record);
int LFS_DosFindNext(uint8_t* record);
// drive: 1 = A:. Available clusters, sectors per cluster, bytes per sector.
int LFS_DosFreeSpace(int drive, uint16_t* avail, uint16_t* sectors, uint16_t* bytes);
int LFS_DosMkDir(const char* path);
// IOCTL 4409h: *remote true for a remote drive (bit 0x1000 of DX).
int LFS_DosIsRemote(int drive, bool* remote);
// True when DOS's current-directory structure marks the drive (1 = A:) as substituted.
bool LFS_DosIsSubst(int drive);
uint16_t LFS_DosVersion();                // major * 256 + minor

KV_PROGRAM_END
