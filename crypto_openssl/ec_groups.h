// One EC_GROUP per named curve, made on first use and shared by all threads.
// A group is immutable once made, and building one from the curve tables
// costs more than decoding the rest of a key, so keys copy from the shared one
// instead of building their own.
#pragma once

#include <openssl/ec.h>

namespace vs_ec {

// The curve's shared group, or null when OpenSSL knows no such curve (or it
// could not be made). Never freed: it lives as long as the process.
const EC_GROUP* sharedGroup(int curveNid);

}  // namespace vs_ec
