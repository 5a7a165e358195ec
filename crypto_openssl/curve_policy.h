// The EC curves the library serves: named prime-field curves whose order has
// at least 224 bits, each a curve that a current policy still names for new
// keys. A key on any other curve, named or given by explicit parameters, is
// refused when it is read, whatever OpenSSL would do with it: installing the
// library must not widen what the JDK's own providers refuse.
#pragma once

#include <cstddef>

namespace vs_ec {

struct ServedCurve {
  int nid;
  const char* name;  // OpenSSL's short name, as the README and the provider list it
};

// The list, in the order it is shown.
const ServedCurve* servedCurves(std::size_t* count);

// Whether the curve with this NID is on the list.
bool served(int curveNid);

}  // namespace vs_ec
