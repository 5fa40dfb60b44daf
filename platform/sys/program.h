// Program builds: system code linked into a program is compiled inside that program's
// namespace (KV_PROGRAM_NS, set by the kv_program build helper), so the console's and the
// pumps' copies of one library keep separate state even on one machine.
#pragma once

#ifndef KV_PROGRAM_NS
#error "system code is compiled inside a program build: use kv_program() in CMake"
#endif

#define KV_PROGRAM_BEGIN namespace KV_PROGRAM_NS {
#define KV_PROGRAM_END }
