// One counter that both fakes stamp on each call they record, so a test can
// tell whether a library call came before or after a JNI call.
//
//   long jni = vm.trace().back().seq;
//   long dtor = lib.only(fakecrypto::Op::AsymDtor).seq;
//   EXPECT_LT(dtor, jni);
#pragma once

#include <atomic>

namespace fakes {

inline std::atomic<long> eventClock{0};
inline long nextEvent() { return eventClock.fetch_add(1) + 1; }

}  // namespace fakes
