#include "crypto_openssl/ec_groups.h"

#include <openssl/ec.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

#include "crypto_openssl/ossl_scope.h"

namespace vs_ec {

namespace {

struct Slot {
  int nid = 0;
  std::atomic<EC_GROUP*> group{nullptr};
};

// The curves that OpenSSL builds in, sorted by NID; the list is fixed for
// the library's build, so it is read once.
class CurveTable {
 public:
  CurveTable() {
    const std::size_t count = EC_get_builtin_curves(nullptr, 0);
    std::unique_ptr<EC_builtin_curve[]> curves(new (std::nothrow) EC_builtin_curve[count]);
    std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[count]);
    if (!curves || !slots) return;
    EC_get_builtin_curves(curves.get(), count);
    std::sort(curves.get(), curves.get() + count,
              [](const EC_builtin_curve& a, const EC_builtin_curve& b) { return a.nid < b.nid; });
    for (std::size_t i = 0; i < count; ++i) slots[i].nid = curves[i].nid;
    slots_ = std::move(slots);
    count_ = count;
  }

  [[nodiscard]] Slot* find(int nid) const {
    Slot* const end = slots_.get() + count_;
    Slot* const slot =
        std::lower_bound(slots_.get(), end, nid, [](const Slot& s, int n) { return s.nid < n; });
    return slot != end && slot->nid == nid ? slot : nullptr;
  }

 private:
  std::unique_ptr<Slot[]> slots_;
  std::size_t count_ = 0;
};

}  // namespace

const EC_GROUP* sharedGroup(int curveNid) {
  // Made on first use and kept to the end of the process (its destructor
  // would run after OpenSSL's own exit handlers).
  static const CurveTable* const table = new (std::nothrow) CurveTable;
  Slot* const slot = table ? table->find(curveNid) : nullptr;
  if (!slot) return nullptr;
  EC_GROUP* group = slot->group.load(std::memory_order_acquire);
  if (group) return group;
  const vs_ossl::ErrorScope errors;
  vs_ossl::Owned<EC_GROUP, EC_GROUP_free> made(EC_GROUP_new_by_curve_name(curveNid));
  if (!made) return nullptr;
  // Two threads may race to make the same group; the loser frees its copy.
  if (slot->group.compare_exchange_strong(group, made.get(), std::memory_order_acq_rel)) {
    return made.release();
  }
  return group;
}

}  // namespace vs_ec
