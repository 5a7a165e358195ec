// The library's own DER walker. OpenSSL's decoders take lengths that DER
// forbids, so a key whose framing the walker refused still reaches them and
// is read all the same; only the walker itself shows whether it keeps to DER.
#include "crypto_openssl/der.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "test_support.h"

namespace {

using namespace vs_test;

// An OCTET STRING header with these length octets, then so many content
// bytes.
Bytes element(const Bytes& lengthOctets, std::size_t contentBytes) {
  return cat({{0x04}, lengthOctets, Bytes(contentBytes, 0xab)});
}

TEST(DerWalker, Lengths) {
  const struct {
    const char* name;
    Bytes lengthOctets;
    std::size_t contentBytes;
    bool read;
    std::size_t length;
  } rows[] = {
      {"short_zero", {0x00}, 0, true, 0},
      {"short", {0x05}, 5, true, 5},
      {"short_largest", {0x7f}, 0x7f, true, 0x7f},
      {"short_with_more_after", {0x05}, 9, true, 5},
      {"long_one_byte_smallest", {0x81, 0x80}, 0x80, true, 0x80},
      {"long_one_byte", {0x81, 0xff}, 0xff, true, 0xff},
      {"long_two_bytes", {0x82, 0x01, 0x00}, 0x100, true, 0x100},
      {"long_three_bytes", {0x83, 0x01, 0x00, 0x00}, 0x10000, true, 0x10000},
      // A length below 0x80 has its one short form.
      {"long_below_0x80", {0x81, 0x05}, 5, false, 0},
      {"long_zero", {0x81, 0x00}, 0, false, 0},
      {"long_0x7f", {0x81, 0x7f}, 0x7f, false, 0},
      // A length in more octets than it needs.
      {"long_leading_zero", {0x82, 0x00, 0x80}, 0x80, false, 0},
      {"long_leading_zero_small", {0x82, 0x00, 0x05}, 5, false, 0},
      {"long_leading_zeros", {0x84, 0x00, 0x00, 0x01, 0x00}, 0x100, false, 0},
      {"indefinite", {0x80}, 7, false, 0},
      {"five_length_octets", {0x85, 0x00, 0x00, 0x00, 0x01, 0x00}, 0x100, false, 0},
      {"length_octets_cut", {0x82, 0x01}, 0, false, 0},
      {"length_octets_missing", {}, 0, false, 0},
      {"short_past_end", {0x05}, 4, false, 0},
      {"long_past_end", {0x81, 0x80}, 0x7f, false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Exact in(element(row.lengthOctets, row.contentBytes));
    const unsigned char* const end = in.data() + in.size();
    const unsigned char* p = in.data();
    std::size_t length = 0;
    ASSERT_EQ(vs_der::readHeader(&p, end, 0x04, &length), row.read);
    // A refused header leaves the position where it was.
    EXPECT_EQ(p, row.read ? in.data() + 1 + row.lengthOctets.size() : in.data());
    if (row.read) {
      EXPECT_EQ(length, row.length);
    }
    vs_der::Reader reader(in.data(), end);
    vs_der::Reader content{};
    ASSERT_EQ(reader.element(0x04, &content), row.read);
    if (row.read) {
      EXPECT_EQ(content.data(), p);
      EXPECT_EQ(content.size(), row.length);
      EXPECT_EQ(reader.data(), p + row.length);
    }
  }
}

TEST(DerWalker, RefusesAnotherTagAndAnEmptyWindow) {
  const Exact in(element({0x05}, 5));
  for (const int tag : {0x02, 0x24, 0x30, 0x84}) {
    SCOPED_TRACE(tag);
    const unsigned char* p = in.data();
    std::size_t length = 0;
    EXPECT_FALSE(
        vs_der::readHeader(&p, in.data() + in.size(), static_cast<unsigned char>(tag), &length));
    EXPECT_EQ(p, in.data());
  }
  const unsigned char* p = in.data();
  std::size_t length = 0;
  EXPECT_FALSE(vs_der::readHeader(&p, in.data(), 0x04, &length));
  vs_der::Reader empty;
  vs_der::Reader content{};
  EXPECT_FALSE(empty.element(0x04, &content));
}

}  // namespace
