// A non-null pointer to a vector's elements, also for an empty vector, so that
// JNI region calls and the crypto library never see a null buffer.
//
//   std::vector<jbyte> bytes = ...;
//   env.GetByteArrayRegion(array, 0, len, addr(bytes));  // valid when len == 0
#pragma once

#include <vector>

template <typename T, typename A>
inline T* addr(std::vector<T, A>& v) {
  // One zero-length array per element type, made at the first call whatever
  // the vector holds. The magic static makes concurrent first use safe. It is
  // never freed: any empty vector in any later call may hand it out, up to the
  // last instant of the process.
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory,cppcoreguidelines-avoid-non-const-global-variables)
  static T* const fake = new T[0];
  return v.empty() ? fake : v.data();
}
