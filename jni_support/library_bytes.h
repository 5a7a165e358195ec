// Where copied Java bytes meet the crypto library: a jbyte copy read as the
// unsigned bytes the library takes, and its count.
//
//   std::vector<jbyte> key = byteArrayToVector(env, j_key);
//   k.initToPublicKey(libraryBytes(key), libraryLength(key));
#pragma once

#include <jni.h>

#include <vector>

#include "addr.h"

// The library reads a jbyte copy as unsigned bytes over the same storage.
inline const unsigned char* libraryBytes(std::vector<jbyte>& v) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  return reinterpret_cast<const unsigned char*>(addr(v));
}

// The element count that GetArrayLength gave, so it fits in a jsize.
inline unsigned int libraryLength(const std::vector<jbyte>& v) {
  return static_cast<unsigned int>(v.size());
}
