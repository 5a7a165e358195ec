// Tells whether a heap block held only zero bytes at the moment it was freed.
// The test binary's global operator new/delete (heap_watch.cpp) look at the
// watched blocks just before handing them back to malloc, so a secret's wipe
// can be checked after its owner is gone without reading freed memory.
//
//   HeapWatch::Id id = HeapWatch::watch(key.data(), key.size());
//   runNative();  // copies, wipes and frees the block
//   EXPECT_EQ(HeapWatch::state(id), HeapWatch::State::FreedWiped);
#pragma once

#include <cstddef>

namespace HeapWatch {

using Id = int;
constexpr Id kNone = -1;

enum class State : int {
  NotFreed,       // still allocated (or never came from operator new)
  FreedWiped,     // freed, every watched byte was zero
  FreedNotWiped,  // freed with some watched byte not zero
  Unknown,        // no such watch (table full, or cleared)
};

// Watches [p, p + n) of the block that starts at p; n == 0 is not watched.
Id watch(const void* p, std::size_t n);
State state(Id id);
// Forgets every watch; no allocation is made or freed here.
void clear();

const char* stateName(State state);

// Makes every nothrow allocation of at least size bytes answer null, as a
// native heap that cannot hold it would; 0 lets them all through again. The
// plain forms of operator new are not affected.
void refuseNothrowFrom(std::size_t size);

}  // namespace HeapWatch
