// A heap that refuses on request: while a NoHeap lives, every operator new of
// the program throws std::bad_alloc (the nothrow form answers null), as the
// standard ones do once the heap has nothing left. Linking refusing_heap.cpp
// replaces the program's global operator new and delete (plain malloc and
// free otherwise, which a sanitizer still intercepts).
//
//   { const NoHeap none; made = VSHex::bin2hex(bytes, n, &text); }
//   EXPECT_FALSE(made);  // nothing in the scope may allocate but the call
#pragma once

namespace refusing_heap {
void refuse(bool on);
}  // namespace refusing_heap

class NoHeap {
 public:
  NoHeap() { refusing_heap::refuse(true); }
  ~NoHeap() { refusing_heap::refuse(false); }
  NoHeap(const NoHeap&) = delete;
  NoHeap& operator=(const NoHeap&) = delete;
};
