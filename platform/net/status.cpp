/*
 * Maps each status code to a fixed English text. The texts are string literals, so a caller may
 * keep the pointer and must not free it.
 */
#include "platform/net/status.h"

namespace net {

const char* StatusText(Status s) {
  switch (s) {
    case Status::kOk: return "ok";
    case Status::kMalformed: return "malformed frame";
    case Status::kTooBig: return "frame larger than the network's limit";
    case Status::kBadAddress: return "bad address";
    case Status::kNodeInUse: return "node already attached to the network";
    case Status::kUnknownNetwork: return "unknown network";
    case Status::kWrongRuntime: return "not available in this world's runtime";
    case Status::kRelayUnreachable: return "relay unreachable";
    case Status::kRelayRefused: return "relay refused the node";
    case Status::kIoError: return "host I/O error";
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new code lacks a text.
  return "unknown status";
}

}  // namespace net
