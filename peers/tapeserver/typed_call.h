// The stand-in's side of a described procedure (tsiface/tsi_proc.h): the request's
// arguments decoded from the procedure's description, named storage for every parameter
// (zero-filled out-values, so that a reply carries every element of its row whatever the
// result), the reply encoded from the same description, and the call log's decoded
// arguments and outputs. Private to the stand-in: it names the interface's types of the
// stand-in's own program build.
//
// Ownership: a TypedArgs owns the storage of its values; the request it decodes is read in
// place and not kept. Blocks an element's decoder allocates (the fields of a prompt packet)
// are freed when Decode returns: of a prompt packet only whether it was null is kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "peers/tapeserver/call_log.h"
#include "peers/tapeserver/store.h"
#include "tsiface/tsi_proc.h"

namespace tapeserver {

namespace rpc = KV_PROGRAM_NS;

class TypedArgs {
 public:
  explicit TypedArgs(const rpc::TSI_tProc& proc);

  // Decodes the sent elements of the request from `*offset` on; the offset moves past them.
  // Returns 0 or a codec code.
  int16_t Decode(std::span<const uint8_t> message, size_t* offset);
  // The reply's elements: the result, then every received element (as many records of an
  // array as SetRecords gave). 0 or a codec code.
  int16_t Encode(int16_t result, Blob* out) const;

  // Values by parameter name (a name the description does not have is a programming error).
  uint32_t U32(const char* name) const;
  int32_t Int(const char* name) const;           // U16 or S16 by the element
  char Char(const char* name) const;
  bool Null(const char* name) const;              // a null record, text, pointer or block
  const Blob& Bytes(const char* name) const;      // a record, the characters of a name or text
  std::string Text(const char* name) const;       // characters up to the first zero
  void SetU32(const char* name, uint32_t v);
  void SetInt(const char* name, int32_t v);
  void SetChar(const char* name, char v);
  void SetRecord(const char* name, const Blob& record);    // a record, padded or cut to size
  void SetRecords(const char* name, const std::vector<Blob>& records);  // an array's records
  void SetU32s(const char* name, const std::vector<uint32_t>& values);  // a U32 array
  // A string received (a buffer's or an allocated block's bytes), or NULL for a block.
  void SetBytes(const char* name, const Blob& bytes);
  void SetNullBytes(const char* name);   // also a list sent as 05 00
  // The entries of a name list (each cut or padded to 128 bytes).
  void SetNames(const char* name, const std::vector<Blob>& names);
  // The values of a received array of 32-bit values (signed array or id list).
  void SetValues(const char* name, const std::vector<uint32_t>& values);
  // The values of a sent array of 32-bit values.
  std::vector<uint32_t> Values(const char* name) const;
  // Every received value zero-filled (arrays emptied): a refusal has nothing to say.
  void ZeroReceived();

  void LogArgs(CallLogEntry* e) const;
  void LogOutputs(CallLogEntry* e) const;
  const rpc::TSI_tProc& proc() const { return proc_; }

 private:
  struct Value {
    Blob bytes;
    uint32_t n = 1;     // records of an array; 0 for a null record or text
    bool null = false;  // sent or to be sent as 05 00
  };
  size_t Index(const char* name) const;
  int16_t DecodeIn(rpc::RPC_tBuffer* buffer, size_t* offset);

  const rpc::TSI_tProc& proc_;
  std::vector<Value> values_;
};

// A record's bytes as its description's size, zero-filled.
Blob ZeroRecord(const rpc::TSI_tRecord& d);
// Text form of a record (secrets masked).
std::string RecordText(const rpc::TSI_tRecord& d, const Blob& record);

}  // namespace tapeserver
