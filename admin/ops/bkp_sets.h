// The media sets and device sets the operation windows list (lists 8 and 10 of the Backup
// window): the least of a set cache that the windows need, read from the Tape Server when the
// window opens and again when the server's set lists change. Device sets are stored sets of
// type 2 (FF_tDeviceSet, then its members); a media set's type and default device set come
// from its properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "netlib/nltrans/nltrans.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr uint16_t BKP_kDeviceSetType = 2;
constexpr uint16_t BKP_kDeviceListed = 0x0008;     // a device set the operator may choose
constexpr uint16_t BKP_kDeviceSecond = 0x0004;

struct BKP_tMediaSet {
  std::string name;
  int16_t type = -1;                  // the media type (-1: its properties could not be read)
  uint32_t default_device = 0;        // the default device set's id
};
struct BKP_tDeviceSet {
  std::string name;
  int16_t type = 0;                   // the device type
  uint16_t flags = 0;
  uint32_t id = 0;                    // the stored set's id
};
struct BKP_tSetCache {
  std::vector<BKP_tMediaSet> media;
  std::vector<BKP_tDeviceSet> devices;
};

// The attached Tape Server's connection (null when not attached) and the current database.
NL_tConnId* BKP_Conn();
uint32_t BKP_Database();

// Reads both lists; 0 or the failing call's result (then *out is null).
int16_t BKP_OpenSetCache(BKP_tSetCache** out);
int16_t BKP_ReloadSetCache(BKP_tSetCache* cache);
void BKP_CloseSetCache(BKP_tSetCache* cache);

// The media set names into a list, selecting `select` (else row 0); 2849 when none was added.
int16_t BKP_FillMediaSetList(const BKP_tSetCache* cache, xvt::WINDOW list, const char* select);
const BKP_tMediaSet* BKP_FindMediaSet(const BKP_tSetCache* cache, const std::string& name);
// The device sets of a type (-1 any) into a list: listed ones only, or every one; selects the
// one with `select_id`, else row 0. The number of rows.
int BKP_FillDevices(const BKP_tSetCache* cache, xvt::WINDOW list, int type, bool every, uint32_t select_id);
// The id of the first device set of that name (0 none).
uint32_t BKP_FindDeviceSetByName(const BKP_tSetCache* cache, const std::string& name);
const BKP_tDeviceSet* BKP_FindDeviceSet(const BKP_tSetCache* cache, uint32_t id);
// A copy of a stored device set as a new set, without the listed and second flags (a job's own
// copy); 0 or the failing call's result.
int16_t BKP_CopyDeviceSet(uint32_t id, uint32_t* copy_id);

// A held job released (the identity of the attached server); the call's result.
int16_t BKP_MakeJobRunnable(uint32_t job_id);

// Decoding a stored device set's head (42 bytes at least); false when too short.
bool BKP_ParseDeviceSet(const uint8_t* data, uint32_t size, BKP_tDeviceSet* out);

KV_PROGRAM_END
