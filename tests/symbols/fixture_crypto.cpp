// A stand-in for the crypto library: one interface function, and with
// FX_HELPER or FX_STD a stray export beside it; with FX_TLS a thread-local,
// reached through __tls_get_addr, so that the library needs the loader.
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

#ifdef FX_TLS
namespace {
thread_local int calls = 0;
}  // namespace
namespace VSHex {
__attribute__((visibility("default"))) int fixtureCalls() { return ++calls; }
}  // namespace VSHex
#endif

#ifdef FX_HELPER
extern "C" __attribute__((visibility("default"))) int fixture_helper() { return 1; }
#endif
