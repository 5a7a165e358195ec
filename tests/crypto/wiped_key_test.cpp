// A DSA private key keeps its own copy of p, q, g and x in one heap block for
// as long as it lives; once the key is dropped or initialised again nothing
// of them may be left in the freed block, where the next owner of that
// memory would read it. The block comes from the library's array form of
// operator new, which this program replaces, so the check sees the bytes
// just before they go back to the heap, without a hook in the library.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "test_support.h"

namespace {

// The one array block that a watch has seen allocated, and what its bytes
// were when it was freed. Only one is watched: a DSA private key makes one.
std::atomic<bool> watching{false};
std::atomic<void*> watchedBlock{nullptr};
std::atomic<std::size_t> watchedSize{0};
std::atomic<int> blocksSeen{0};
std::atomic<bool> freed{false};
std::atomic<std::size_t> nonZeroBytes{0};

void* allocateArray(std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
  void* const block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr && watching) {
    if (blocksSeen++ == 0) {
      watchedBlock = block;
      watchedSize = size;
    }
  }
  return block;
}

void freeArray(void* block) {
  if (block != nullptr && block == watchedBlock.load()) {
    const auto* const bytes = static_cast<const volatile unsigned char*>(block);
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < watchedSize; ++i) nonZero += bytes[i] != 0 ? 1U : 0U;
    nonZeroBytes = nonZero;
    freed = true;
    watchedBlock = nullptr;
  }
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
  std::free(block);
}

}  // namespace

void* operator new[](std::size_t size) {
  void* const block = allocateArray(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  return allocateArray(size);
}
void operator delete[](void* block) noexcept { freeArray(block); }
void operator delete[](void* block, std::size_t /*size*/) noexcept { freeArray(block); }

namespace {

using vs_test::Bytes;

// How the key lets go of its numbers.
enum class Release { kDropped, kInitialisedAgain };

struct Case {
  const char* name;
  const char* file;
  Release release;
};

// p, q, g and x as the key holds them: each one's magnitude, one after the
// other.
Bytes numbersOf(EVP_PKEY* key) {
  Bytes numbers;
  for (const char* name : {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G,
                           OSSL_PKEY_PARAM_PRIV_KEY}) {
    BIGNUM* value = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &value) != 1) return {};
    Bytes magnitude(static_cast<std::size_t>(BN_num_bytes(value)));
    BN_bn2bin(value, magnitude.data());
    BN_clear_free(value);
    numbers.insert(numbers.end(), magnitude.begin(), magnitude.end());
  }
  return numbers;
}

class WipedDsaNumbers : public ::testing::TestWithParam<Case> {};

TEST_P(WipedDsaNumbers, EveryByteIsZeroWhenTheBlockIsFreed) {
  const Case& c = GetParam();
  const Bytes pkcs8 = vs_test::readData(c.file);
  const vs_test::Pkey reference = vs_test::parsePkcs8(pkcs8);
  ASSERT_TRUE(reference);
  const Bytes expected = numbersOf(reference.get());
  ASSERT_FALSE(expected.empty());
  const Bytes other = vs_test::readData("dsa1024_pkcs8.der");
  const unsigned char digest[32] = {1, 2, 3};

  blocksSeen = 0;
  freed = false;
  nonZeroBytes = 0;
  {
    VSDSA::PrivateKey key;
    watching = true;
    const bool accepted =
        key.initToPrivateKey(pkcs8.data(), static_cast<unsigned int>(pkcs8.size()));
    watching = false;
    ASSERT_TRUE(accepted);
    ASSERT_EQ(blocksSeen.load(), 1);
    // The block watched is the key's copy of its numbers, whole.
    ASSERT_EQ(watchedSize.load(), expected.size());
    const auto* const kept = static_cast<const unsigned char*>(watchedBlock.load());
    EXPECT_EQ(Bytes(kept, kept + expected.size()), expected);
    std::vector<unsigned char> signature;
    ASSERT_TRUE(VSDSA::signDigest(key, digest, sizeof digest, &signature));
    EXPECT_FALSE(freed.load());
    if (c.release == Release::kInitialisedAgain) {
      ASSERT_TRUE(key.initToPrivateKey(other.data(), static_cast<unsigned int>(other.size())));
      ASSERT_TRUE(freed.load());
    }
  }
  ASSERT_TRUE(freed.load());
  EXPECT_EQ(nonZeroBytes.load(), 0U) << "of " << watchedSize.load();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WipedDsaNumbers,
    ::testing::Values(
        Case{"Dsa1024Dropped", "dsa1024_pkcs8.der", Release::kDropped},
        Case{"Dsa2048Dropped", "dsa2048_pkcs8.der", Release::kDropped},
        Case{"Dsa2048HighYDropped", "dsa2048_high_y_pkcs8.der", Release::kDropped},
        Case{"Dsa1024InitialisedAgain", "dsa1024_pkcs8.der", Release::kInitialisedAgain},
        Case{"Dsa2048InitialisedAgain", "dsa2048_pkcs8.der", Release::kInitialisedAgain}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace
