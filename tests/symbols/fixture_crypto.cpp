// A stand-in for the crypto library: one interface function, and with
// FX_HELPER or FX_STD a stray export beside it.
#include <vector>

namespace VSHex {
__attribute__((visibility("default"))) bool fixtureBin2hex(const unsigned char* bin,
                                                           unsigned int count,
                                                           std::vector<char>* hex) {
  return bin != nullptr && count > 0 && hex != nullptr;
}
}  // namespace VSHex

#ifdef FX_STD
// Members of a std:: template keep the default visibility of namespace std,
// even under -fvisibility=hidden.
template class std::vector<char>;
#endif

#ifdef FX_HELPER
extern "C" __attribute__((visibility("default"))) int fixture_helper() { return 1; }
#endif
