// The EC curves the library serves: named prime-field curves whose order has
// at least 224 bits, each a curve that a current policy still names for new
// keys. A key on any other curve, named or given by explicit parameters, is
// refused when it is read, whatever OpenSSL would do with it. The provider
// learns the list from here (VSECC::servedCurve) and serves, by default, only
// the curves of it that the JDK's own provider serves.
#pragma once

namespace vs_ec {

// Whether the curve with this NID is on the list.
bool served(int curveNid);

}  // namespace vs_ec
