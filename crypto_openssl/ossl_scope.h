// Ownership of OpenSSL objects and of the thread's error queue, so that every
// path out of a library call frees what it made and leaves the queue as the
// caller had it.
#pragma once

#include <openssl/err.h>

#include <climits>
#include <memory>

namespace vs_ossl {

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};

template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

// OpenSSL pushes errors on paths that are ordinary outcomes here (a rejected
// key, a malformed signature); they are answered through the return value, so
// whatever was pushed during the call is dropped when the scope ends.
class ErrorScope {
 public:
  ErrorScope() { ERR_set_mark(); }
  ~ErrorScope() { ERR_pop_to_mark(); }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;
};

// OpenSSL counts DER lengths in long and int; both are 32 bits wide on the
// target, so anything longer than INT_MAX is no key or signature of ours.
inline bool derLength(unsigned int length, long* out) {
  if (length > static_cast<unsigned int>(INT_MAX)) return false;
  *out = static_cast<long>(length);
  return true;
}

}  // namespace vs_ossl
