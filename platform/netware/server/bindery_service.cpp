// The bindery request service: decode, run against the bindery, encode, remember.
#include "platform/netware/server/bindery_service.h"

#include "platform/fault/fault.h"

namespace nw {

// Answers encoded bindery and session requests from stations. Handle decodes a request, looks in a
// cache keyed by the sender's address for a reply to the same request, and otherwise has Run
// execute it, then encodes and stores the reply. Run serves the bindery functions itself and
// passes function numbers from kBfnAttach upward to RunSession, which needs a Sessions object and
// answers kErrBinderyFailure without one. Failures of the called services travel back as
// completion codes in the reply; only a request that does not decode gets no reply.
BinderyReply BinderyService::RunSession(const BinderyRequest& q, const BinderyCaller& caller,
                                        const NetAddress& from) {
  BinderyReply p;
  p.function = q.function;
  p.request_id = q.request_id;
  Sessions* s = sessions_;
  if (!s) {
    p.code = kErrBinderyFailure;
    return p;
  }
  switch (q.function) {
    case kBfnAttach:
      p.code = s->Attach(from, &p.connection);
      break;
    case kBfnDetach:
      s->Detach(from);
      break;
    case kBfnServerInfo:
      p.server_name = identity_.name;
      p.major = identity_.major;
      p.minor = identity_.minor;
      p.revision = identity_.revision;
      p.max_connections = s->max_connections();
      p.connections_in_use = s->in_use();
      break;
    // One lookup serves both functions, and the reply gets the logged-in object and the station
    // address whichever was asked for. On a failure those fields keep their defaults.
    case kBfnConnectionInfo:
    case kBfnConnectionAddress: {
      ConnectionInfo c;
      p.code = s->GetConnection(q.connection, &c);
      if (p.code != kBinderyOk) break;
      p.object.id = c.object_id;
      p.object.name = c.object_name;
      p.object.type = c.object_type;
      p.login_time = c.login_time;
      p.address = c.station;
      break;
    }
    case kBfnLoginKey: {
      LoginKey key;
      p.code = s->GetLoginKey(from, q.object, q.type, &key, &p.object.id);
      std::copy(key.begin(), key.end(), p.key.begin());
      break;
    }
    case kBfnKeyedLogin: {
      Sha256Digest proof;
      std::copy(q.proof.begin(), q.proof.end(), proof.begin());
      p.code = s->Login(from, q.object, q.type, proof, &p.connection);
      break;
    }
    case kBfnLogout:
      s->Logout(from);
      break;
    case kBfnCheckPath: {
      const Volume* v = nullptr;
      p.code = s->CheckPath(q.volume, q.path, &v);
      // The sizes depend on the pointer, not on the code: v stays null unless CheckPath sets it.
      if (v) {
        p.total_bytes = v->total_bytes;
        p.free_bytes = v->free_bytes;
      }
      break;
    }
    case kBfnAddTrustee:
      p.code = s->AddTrustee(caller, q.volume, q.path, q.object_id, q.rights);
      break;
    case kBfnScanTrustees: {
      // The request is const, so the cursor is advanced in a copy and sent back. The station
      // returns it to continue; no scan state is kept here.
      uint32_t seq = q.sequence;
      p.code = s->ScanTrustees(q.volume, q.path, &seq, &p.trustee, &p.rights);
      p.sequence = seq;
      break;
    }
    case kBfnEffectiveRights:
      p.code = s->EffectiveRights(from, q.volume, q.path, &p.rights);
      break;
    default:
      p.code = kErrBinderyFailure;
      break;
  }
  return p;
}

BinderyReply BinderyService::Run(const BinderyRequest& q, const BinderyCaller& caller,
                                 const NetAddress& from) {
  if (q.function >= kBfnAttach) return RunSession(q, caller, from);
  BinderyReply p;
  p.function = q.function;
  p.request_id = q.request_id;
  // An injected fault answers before the bindery is touched. Handle stores this reply like any
  // other, so a resend of the same request gets the same error. Session functions have already
  // branched off and do not pass this point.
  if (fault::Effect fx; fault::Hit(fault::Site::kBindery, q.object, q.function, kErrServerOutOfMemory, &fx)) {
    p.code = static_cast<uint8_t>(fx.error);
    return p;
  }
  Bindery& b = *bindery_;
  switch (q.function) {
    case kBfnCreateObject:
      p.code = b.CreateObject(caller, q.object, q.type, q.flags, q.security);
      break;
    case kBfnDeleteObject:
      p.code = b.DeleteObject(caller, q.object, q.type);
      break;
    case kBfnGetObjectId: {
      uint32_t id = 0;
      p.code = b.GetObjectId(caller, q.object, q.type, &id);
      // The second lookup fills in the whole object record, not just the id, and its code becomes
      // the reply's code.
      if (p.code == kBinderyOk) p.code = b.GetObjectName(caller, id, &p.object);
      break;
    }
    case kBfnGetObjectName:
      p.code = b.GetObjectName(caller, q.object_id, &p.object);
      break;
    case kBfnScanObject: {
      // For a scan, q.object is the pattern and q.object_id the cursor: kScanFromStart first, then
      // the id from the previous reply. The advanced copy is dropped because p.object carries the
      // found id.
      uint32_t last = q.object_id;
      p.code = b.ScanObject(caller, q.object, q.type, &last, &p.object);
      break;
    }
    case kBfnCreateProperty:
      p.code = b.CreateProperty(caller, q.object, q.type, q.property, q.flags, q.security);
      break;
    case kBfnDeleteProperty:
      p.code = b.DeleteProperty(caller, q.object, q.type, q.property);
      break;
    case kBfnScanProperty: {
      uint32_t seq = q.sequence;
      p.code = b.ScanProperty(caller, q.object, q.type, q.property, &seq, &p.property);
      p.sequence = seq;
      break;
    }
    case kBfnReadPropertyValue:
      p.code = b.ReadPropertyValue(caller, q.object, q.type, q.property, q.segment, &p.value,
                                   &p.more, &p.property_flags);
      break;
    case kBfnWritePropertyValue:
      p.code = b.WritePropertyValue(caller, q.object, q.type, q.property, q.segment, q.value,
                                    q.more);
      break;
    case kBfnAddObjectToSet:
      p.code = b.AddObjectToSet(caller, q.object, q.type, q.property, q.member, q.member_type);
      break;
    case kBfnDeleteObjectFromSet:
      p.code = b.DeleteObjectFromSet(caller, q.object, q.type, q.property, q.member,
                                     q.member_type);
      break;
    case kBfnIsObjectInSet:
      p.code = b.IsObjectInSet(caller, q.object, q.type, q.property, q.member, q.member_type);
      break;
    default:
      p.code = kErrBinderyFailure;
      break;
  }
  return p;
}

bool BinderyService::Handle(std::span<const uint8_t> request, const NetAddress& from,
                            const BinderyCaller& caller, std::vector<uint8_t>* reply) {
  BinderyRequest q;
  // Undecodable bytes leave *reply and the cache unchanged.
  if (DecodeBinderyRequest(request, &q) != BinderyWireStatus::kOk) {
    ++counters_.malformed;
    return false;
  }
  std::array<uint8_t, kNetAddressSize> key;
  EncodeNetAddress(from, key.data());
  auto it = cache_.find(key);
  // A station that missed a reply sends the request again, and running it twice could change the
  // result: a repeated create would report 238 although the first one worked. Both function and
  // request id must match. One reply is kept per address, socket included, so after request 8 a
  // late copy of request 7 runs again.
  if (it != cache_.end() && it->second.function == q.function &&
      it->second.request_id == q.request_id) {
    ++counters_.repeated;
    *reply = it->second.reply;
    return true;
  }
  ++counters_.requests;
  const BinderyReply p = Run(q, caller, from);
  reply->clear();
  EncodeBinderyReply(p, reply);
  // The iterator from before Run is still good, since neither Run nor RunSession touches cache_.
  if (it == cache_.end()) {
    if (cache_.size() >= kCacheLimit) {
      // cache_order_ holds each cached address once, in order of first arrival, and must change
      // together with cache_. A later request does not move its address back, so the longest-held
      // entry goes, even if it was used recently.
      cache_.erase(cache_order_.front());
      cache_order_.pop_front();
    }
    cache_order_.push_back(key);
    it = cache_.emplace(key, Cached{}).first;
  }
  it->second = Cached{q.function, q.request_id, *reply};
  return true;
}

}  // namespace nw
