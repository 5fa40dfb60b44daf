// Status codes of the network layer: zero for success, a table of texts.
#pragma once

namespace net {

enum class Status {
  kOk = 0,
  kMalformed,          // a frame shorter than an IPX header, or a length field that disagrees
  kTooBig,             // a frame larger than the network's packet limit
  kBadAddress,         // a node that cannot be attached (zero, broadcast), a bad host:port
  kNodeInUse,          // the node is already attached to that network
  kUnknownNetwork,
  kWrongRuntime,       // a host-mode call in a simulated world, or the reverse
  kRelayUnreachable,   // no answer from the relay
  kRelayRefused,       // the relay refused to admit a node
  kIoError,            // a host socket or file failed
};

const char* StatusText(Status s);

}  // namespace net
