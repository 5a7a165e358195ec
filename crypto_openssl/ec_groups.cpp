#include "crypto_openssl/ec_groups.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>

#include "crypto_openssl/ossl_scope.h"

namespace vs_ec {

namespace {

struct Slot {
  int nid = 0;
  // OpenSSL's own static copy of the OID's content; empty when the curve has
  // none that names it alone.
  const unsigned char* oid = nullptr;
  std::size_t oidLength = 0;
  std::atomic<const Curve*> curve{nullptr};
};

bool oidLess(const Slot* a, const unsigned char* oid, std::size_t length) {
  if (a->oidLength != length) return a->oidLength < length;
  return std::memcmp(a->oid, oid, length) < 0;
}

// Records the OID under which OpenSSL's decoders name the curve: an object
// made from the same octets must come back as this NID, so a lookup by
// octets here answers as OBJ_obj2nid does there.
void setOid(Slot* slot) {
  const ASN1_OBJECT* const object = OBJ_nid2obj(slot->nid);
  const std::size_t length = object ? OBJ_length(object) : 0;
  const unsigned char* const data = object ? OBJ_get0_data(object) : nullptr;
  unsigned char octets[64];
  if (length == 0 || length > sizeof octets || !data) return;
  // ASN1_OBJECT_create takes its octets through a pointer to non-const.
  std::memcpy(octets, data, length);
  const vs_ossl::Owned<ASN1_OBJECT, ASN1_OBJECT_free> copy(
      ASN1_OBJECT_create(NID_undef, octets, static_cast<int>(length), nullptr, nullptr));
  if (!copy || OBJ_obj2nid(copy.get()) != slot->nid) return;
  slot->oid = data;
  slot->oidLength = length;
}

// The curves that OpenSSL builds in, sorted by NID and, in a second index, by
// OID; the list is fixed for the library's build, so it is read once.
class CurveTable {
 public:
  CurveTable() {
    const vs_ossl::ErrorScope errors;
    const std::size_t count = EC_get_builtin_curves(nullptr, 0);
    std::unique_ptr<EC_builtin_curve[]> curves(new (std::nothrow) EC_builtin_curve[count]);
    std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[count]);
    std::unique_ptr<Slot*[]> byOid(new (std::nothrow) Slot*[count]);
    if (!curves || !slots || !byOid) return;
    EC_get_builtin_curves(curves.get(), count);
    std::sort(curves.get(), curves.get() + count,
              [](const EC_builtin_curve& a, const EC_builtin_curve& b) { return a.nid < b.nid; });
    std::size_t named = 0;
    for (std::size_t i = 0; i < count; ++i) {
      slots[i].nid = curves[i].nid;
      setOid(&slots[i]);
      if (slots[i].oidLength != 0) byOid[named++] = &slots[i];
    }
    std::sort(byOid.get(), byOid.get() + named,
              [](const Slot* a, const Slot* b) { return oidLess(a, b->oid, b->oidLength); });
    slots_ = std::move(slots);
    byOid_ = std::move(byOid);
    count_ = count;
    named_ = named;
  }

  [[nodiscard]] Slot* find(int nid) const {
    Slot* const end = slots_.get() + count_;
    Slot* const slot =
        std::lower_bound(slots_.get(), end, nid, [](const Slot& s, int n) { return s.nid < n; });
    return slot != end && slot->nid == nid ? slot : nullptr;
  }

  [[nodiscard]] Slot* findOid(const unsigned char* oid, std::size_t length) const {
    Slot* const* const begin = byOid_.get();
    Slot* const* const end = begin + named_;
    Slot* const* const slot = std::lower_bound(
        begin, end, oid,
        [length](const Slot* s, const unsigned char* o) { return oidLess(s, o, length); });
    if (slot == end || (*slot)->oidLength != length ||
        std::memcmp((*slot)->oid, oid, length) != 0) {
      return nullptr;
    }
    return *slot;
  }

 private:
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<Slot*[]> byOid_;
  std::size_t count_ = 0;
  std::size_t named_ = 0;
};

const CurveTable* table() {
  // Made on first use and kept to the end of the process (its destructor
  // would run after OpenSSL's own exit handlers).
  static const CurveTable* const made = new (std::nothrow) CurveTable;
  return made;
}

const Curve* curveOf(Slot* slot) {
  if (!slot) return nullptr;
  const Curve* curve = slot->curve.load(std::memory_order_acquire);
  if (curve) return curve;
  const vs_ossl::ErrorScope errors;
  vs_ossl::Owned<EC_GROUP, EC_GROUP_free> group(EC_GROUP_new_by_curve_name(slot->nid));
  std::unique_ptr<Curve> made(new (std::nothrow) Curve);
  if (!group || !made) return nullptr;
  const BIGNUM* const order = EC_GROUP_get0_order(group.get());
  const int orderLength = order ? BN_num_bytes(order) : 0;
  if (orderLength <= 0 || static_cast<std::size_t>(orderLength) > Curve::kMaxOrderBytes ||
      BN_bn2bin(order, made->order) != orderLength) {
    return nullptr;
  }
  made->nid = slot->nid;
  made->orderLength = static_cast<std::size_t>(orderLength);
  made->group = group.get();
  // Two threads may race to make the same curve; the loser frees its copy.
  if (slot->curve.compare_exchange_strong(curve, made.get(), std::memory_order_acq_rel)) {
    static_cast<void>(group.release());
    return made.release();
  }
  return curve;
}

}  // namespace

const EC_GROUP* sharedGroup(int curveNid) {
  const CurveTable* const curves = table();
  const Curve* const curve = curves ? curveOf(curves->find(curveNid)) : nullptr;
  return curve ? curve->group : nullptr;
}

const Curve* curveByOid(const unsigned char* oid, std::size_t length) {
  const CurveTable* const curves = table();
  return curves ? curveOf(curves->findOid(oid, length)) : nullptr;
}

}  // namespace vs_ec
