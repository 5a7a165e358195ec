// The readers of hostile bytes, each input ending where readable memory ends.
// Inputs cut inside an inner element whose length then points past the end
// are the ones that matter: a reader that trusts such a length by even one
// byte faults here, in every build and not only under a sanitizer.
#include <cstddef>
#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/hex_codec.h"
#include "test_support.h"

namespace {

using namespace vs_test;

constexpr char kEcPublicKey[] = "1.2.840.10045.2.1";
constexpr char kP256[] = "1.2.840.10045.3.1.7";

// Every prefix of a structure, the whole one included, each put in place by
// the wrapper.
template <typename Wrap>
void addPrefixes(std::vector<Input>* inputs, const std::string& name, const Bytes& whole,
                 Wrap wrap) {
  for (size_t n = 0; n <= whole.size(); ++n) {
    inputs->push_back({name + " cut to " + std::to_string(n), wrap(prefix(whole, n))});
  }
}

Bytes same(const Bytes& b) { return b; }

// A PrivateKeyInfo on P-256 around the given ECPrivateKey bytes, which end it.
Bytes onP256(const Bytes& inner) {
  return seq({integerValue(0), seq({oid(kEcPublicKey), oid(kP256)}), octets(inner)});
}

void addFiles(std::vector<Input>* inputs, std::initializer_list<const char*> files) {
  for (const char* file : files) inputs->push_back({file, readData(file)});
}

// The key class's reader and the type query's reader of the same encoding;
// the answer holds each verdict and the type.
template <typename Key, bool (Key::*Init)(const unsigned char*, unsigned int),
          bool (VSAsymKey::*AsymInit)(const unsigned char*, unsigned int)>
int readKey(const unsigned char* bytes, unsigned int length) {
  Key key;
  VSAsymKey asym;
  const bool keyAccepted = (key.*Init)(bytes, length);
  const bool asymAccepted = (asym.*AsymInit)(bytes, length);
  return (keyAccepted ? 1 : 0) | (asymAccepted ? 2 : 0) | asym.type() << 2;
}

const Reader readPrivate =
    readKey<VSECC::Key, &VSECC::Key::initToPrivateKey, &VSAsymKey::initToPrivateKey>;
const Reader readPublic =
    readKey<VSDSA::Key, &VSDSA::Key::initToPublicKey, &VSAsymKey::initToPublicKey>;
const Reader readEcPublic =
    readKey<VSECC::PublicKey, &VSECC::PublicKey::initToPublicKey, &VSAsymKey::initToPublicKey>;
const Reader readDsaPrivate =
    readKey<VSDSA::PrivateKey, &VSDSA::PrivateKey::initToPrivateKey, &VSAsymKey::initToPrivateKey>;

TEST(EndOfInput, EcPrivateKeyReader) {
  std::vector<Input> inputs;
  // The OpenSSL form (with the public point), the JDK's bare form that the
  // library reads itself, and explicit parameters.
  for (const char* file :
       {"ec_p256_pkcs8.der", "ec_p256_nopub_pkcs8.der", "ec_p256_explicit_pkcs8.der"}) {
    const Bytes key = readData(file);
    addPrefixes(&inputs, file, key, same);
    inputs.push_back({std::string(file) + " and a zero byte", cat({key, {0x00}})});
  }
  // The ECPrivateKey cut short as the last element of a well-formed
  // PrivateKeyInfo, and long-form headers (of the structure, of the scalar)
  // cut inside their length octets: their lengths point past the end of the
  // OCTET STRING. The library reads that structure from OpenSSL's copy of the
  // string, which holds a zero byte after the content, not from the input, so
  // a read past it is AddressSanitizer's to see, in the exact-copy run.
  for (const char* file : {"ec_p256_pkcs8.der", "ec_p256_nopub_pkcs8.der"}) {
    const Bytes inner = contentOf(elementsOf(readData(file)).at(2));
    addPrefixes(&inputs, std::string(file) + " inner", inner, onP256);
  }
  const Bytes longLength = {0x84, 0x7f, 0xff, 0xff, 0xff};
  addPrefixes(&inputs, "inner long-form header", cat({{0x30}, longLength}), onP256);
  addPrefixes(&inputs, "scalar long-form header", cat({{0x04}, longLength}), [](const Bytes& cut) {
    return onP256(tlv(0x30, cat({integerValue(1), cut})));
  });
  // Inside well-formed parents, the JDK's shape cut in each of its headers
  // and contents as the input's last element: the algorithm identifier, the
  // curve's OID, the OCTET STRING around the ECPrivateKey, and the scalar.
  const std::vector<Bytes> jdk = elementsOf(readData("ec_p256_nopub_pkcs8.der"));
  const Bytes& version = jdk.at(0);
  const Bytes& algorithm = jdk.at(1);
  const std::vector<Bytes> algorithmParts = elementsOf(algorithm);
  addPrefixes(&inputs, "algorithm cut", algorithm, [&](const Bytes& cut) {
    return tlv(0x30, cat({version, cut}));
  });
  addPrefixes(&inputs, "curve cut", algorithmParts.at(1), [&](const Bytes& cut) {
    return tlv(0x30, cat({version, tlv(0x30, cat({algorithmParts.at(0), cut}))}));
  });
  addPrefixes(&inputs, "octets cut", jdk.at(2), [&](const Bytes& cut) {
    return tlv(0x30, cat({version, algorithm, cut}));
  });
  const std::vector<Bytes> ecPrivateKey = elementsOf(contentOf(jdk.at(2)));
  addPrefixes(&inputs, "scalar cut", ecPrivateKey.at(1), [&](const Bytes& cut) {
    return onP256(tlv(0x30, cat({ecPrivateKey.at(0), cut})));
  });
  // OpenSSL's shape, read the same way, with the public point after the
  // scalar: [1] and then its BIT STRING cut.
  const std::vector<Bytes> withPoint =
      elementsOf(contentOf(elementsOf(readData("ec_p256_pkcs8.der")).at(2)));
  const Bytes versionAndScalar = cat({withPoint.at(0), withPoint.at(1)});
  addPrefixes(&inputs, "public key cut", withPoint.at(2), [&](const Bytes& cut) {
    return onP256(tlv(0x30, cat({versionAndScalar, cut})));
  });
  addPrefixes(&inputs, "point cut", contentOf(withPoint.at(2)), [&](const Bytes& cut) {
    return onP256(tlv(0x30, cat({versionAndScalar, tlv(0xa1, cut)})));
  });
  // The point's octets cut inside a well-formed BIT STRING, so that OpenSSL's
  // reader of points gets the input's last bytes.
  addPrefixes(&inputs, "point octets", contentOf(contentOf(withPoint.at(2))),
              [&](const Bytes& cut) {
                return onP256(tlv(0x30, cat({versionAndScalar, tlv(0xa1, tlv(0x03, cut))})));
              });
  addFiles(&inputs,
           {"ec_p384_pkcs8.der", "ec_p521_pkcs8.der", "ec_secp256k1_pkcs8.der",
            "ec_brainpool256_pkcs8.der", "sm2_pkcs8.der", "rsa1024_pkcs8.der", "dsa2048_pkcs8.der",
            "ed25519_pkcs8.der", "x25519_pkcs8.der", "ec_p256_spki.der"});
  expectNoReadPastEnd(inputs, readPrivate);
}

TEST(EndOfInput, DsaPublicKeyReader) {
  std::vector<Input> inputs;
  const Bytes key = readData("dsa1024_spki.der");
  addPrefixes(&inputs, "dsa1024_spki.der", key, same);
  inputs.push_back({"dsa1024_spki.der and a zero byte", cat({key, {0x00}})});
  // The AlgorithmIdentifier, then the key's BIT STRING, cut short as the last
  // element of the outer SEQUENCE.
  const std::vector<Bytes> elements = elementsOf(key);
  const Bytes& algorithm = elements.at(0);
  addPrefixes(&inputs, "algorithm content", contentOf(algorithm),
              [](const Bytes& cut) { return seq({tlv(0x30, cut)}); });
  addPrefixes(&inputs, "key bits", elements.at(1), [&](const Bytes& cut) {
    return seq({algorithm, cut});
  });
  // The AlgorithmIdentifier's header whole and its content cut short, as the
  // outer SEQUENCE's last bytes (its length right): the header claims more
  // than remains. Without parameters the first such inputs are 30 02 30 09,
  // 30 03 30 09 06 and 30 04 30 09 06 07, the start of the id-dsa OID.
  addPrefixes(&inputs, "algorithm cut", algorithm, [](const Bytes& cut) { return seq({cut}); });
  const std::vector<Bytes> algorithmParts = elementsOf(algorithm);
  addPrefixes(&inputs, "algorithm without parameters cut", seq({algorithmParts.at(0)}),
              [](const Bytes& cut) { return seq({cut}); });
  // Inside a well-formed AlgorithmIdentifier, the parameters' header whole
  // and then each number cut short, and the public value cut inside a
  // well-formed BIT STRING.
  addPrefixes(&inputs, "parameters cut", algorithmParts.at(1), [&](const Bytes& cut) {
    return seq({tlv(0x30, cat({algorithmParts.at(0), cut}))});
  });
  addPrefixes(&inputs, "parameters content", contentOf(algorithmParts.at(1)),
              [&](const Bytes& cut) {
                return seq({seq({algorithmParts.at(0), tlv(0x30, cut)})});
              });
  addPrefixes(&inputs, "key bits content", contentOf(elements.at(1)), [&](const Bytes& cut) {
    return seq({algorithm, tlv(0x03, cut)});
  });
  // The JDK's shape at 2048/256, which the library reads from the bytes alone.
  const Bytes large = readData("dsa2048_spki.der");
  addPrefixes(&inputs, "dsa2048_spki.der", large, same);
  addFiles(&inputs, {"ec_p256_spki.der", "ec_p256_explicit_spki.der", "rsa1024_spki.der",
                     "sm2_spki.der", "ed25519_spki.der", "x25519_spki.der", "dsa1024_pkcs8.der"});
  expectNoReadPastEnd(inputs, readPublic);
}

TEST(EndOfInput, EcPublicKeyReader) {
  std::vector<Input> inputs;
  for (const char* file : {"ec_p256_spki.der", "ec_p256_explicit_spki.der"}) {
    const Bytes key = readData(file);
    addPrefixes(&inputs, file, key, same);
    inputs.push_back({std::string(file) + " and a zero byte", cat({key, {0x00}})});
  }
  // Inside well-formed parents, each element cut as the input's last one:
  // the algorithm identifier, the curve's OID, the BIT STRING, and the
  // point's octets, which OpenSSL's reader of points then ends on.
  const std::vector<Bytes> parts = elementsOf(readData("ec_p256_spki.der"));
  const Bytes& algorithm = parts.at(0);
  const std::vector<Bytes> algorithmParts = elementsOf(algorithm);
  addPrefixes(&inputs, "algorithm cut", algorithm, [](const Bytes& cut) { return seq({cut}); });
  addPrefixes(&inputs, "curve cut", algorithmParts.at(1), [&](const Bytes& cut) {
    return seq({tlv(0x30, cat({algorithmParts.at(0), cut}))});
  });
  addPrefixes(&inputs, "key bits cut", parts.at(1), [&](const Bytes& cut) {
    return seq({algorithm, cut});
  });
  addPrefixes(&inputs, "point octets", contentOf(parts.at(1)), [&](const Bytes& cut) {
    return seq({algorithm, tlv(0x03, cut)});
  });
  addFiles(&inputs, {"ec_p384_spki.der", "ec_p521_spki.der", "ec_secp256k1_spki.der",
                     "ec_brainpool256_spki.der", "sm2_spki.der", "dsa1024_spki.der",
                     "rsa1024_spki.der", "ed25519_spki.der", "ec_p256_pkcs8.der"});
  expectNoReadPastEnd(inputs, readEcPublic);
}

TEST(EndOfInput, DsaPrivateKeyReader) {
  std::vector<Input> inputs;
  for (const char* file : {"dsa1024_pkcs8.der", "dsa2048_pkcs8.der"}) {
    const Bytes key = readData(file);
    addPrefixes(&inputs, file, key, same);
    inputs.push_back({std::string(file) + " and a zero byte", cat({key, {0x00}})});
  }
  // Inside well-formed parents: the algorithm identifier, its parameters'
  // numbers, the OCTET STRING and x inside it, each cut as the last element.
  const std::vector<Bytes> parts = elementsOf(readData("dsa1024_pkcs8.der"));
  const Bytes& version = parts.at(0);
  const Bytes& algorithm = parts.at(1);
  const std::vector<Bytes> algorithmParts = elementsOf(algorithm);
  addPrefixes(&inputs, "algorithm cut", algorithm, [&](const Bytes& cut) {
    return seq({version, cut});
  });
  addPrefixes(&inputs, "parameters content", contentOf(algorithmParts.at(1)),
              [&](const Bytes& cut) {
                return seq({version, seq({algorithmParts.at(0), tlv(0x30, cut)})});
              });
  addPrefixes(&inputs, "octets cut", parts.at(2), [&](const Bytes& cut) {
    return seq({version, algorithm, cut});
  });
  addPrefixes(&inputs, "x cut", contentOf(parts.at(2)), [&](const Bytes& cut) {
    return seq({version, algorithm, tlv(0x04, cut)});
  });
  addFiles(&inputs, {"dsa1024_traditional.der", "dsa1024_spki.der", "ec_p256_pkcs8.der",
                     "rsa1024_pkcs8.der", "ed25519_pkcs8.der"});
  expectNoReadPastEnd(inputs, readDsaPrivate);
}

// The library's decoder answers the length of what it decoded, or -1.
int readHexText(const unsigned char* bytes, unsigned int /*length*/) {
  std::vector<unsigned char> out;
  return VSHex::hex2bin(reinterpret_cast<const char*>(bytes), &out) ? static_cast<int>(out.size())
                                                                    : -1;
}

template <bool (*Decode)(const char*, std::size_t, unsigned char*)>
int readHexDigits(const unsigned char* bytes, unsigned int length) {
  std::vector<unsigned char> out(length / 2 + 1);
  return Decode(reinterpret_cast<const char*>(bytes), length / 2, out.data()) ? 1 : 0;
}

template <void (*Encode)(const unsigned char*, std::size_t, char*)>
int readBytes(const unsigned char* bytes, unsigned int length) {
  std::string out(2 * std::size_t{length}, '\0');
  Encode(bytes, length, &out[0]);
  unsigned int sum = 0;
  for (char c : out) sum = sum * 31 + static_cast<unsigned char>(c);
  return static_cast<int>(sum & 0x7fffffff);
}

int readBytesThroughLibrary(const unsigned char* bytes, unsigned int length) {
  std::vector<char> text;
  return VSHex::bin2hex(bytes, length, &text) ? static_cast<int>(text.size()) : -1;
}

// Lengths that end in each lane of a 16-byte block, past a whole block or
// two, and longer ones.
std::vector<size_t> hexLengths() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  for (size_t n : {255U, 256U, 1000U, 1001U}) lengths.push_back(n);
  return lengths;
}

Bytes digits(size_t n) {
  static const char kDigits[] = "0123456789abcdefABCDEF";
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(kDigits[(i * 7) % 22]);
  return out;
}

TEST(EndOfInput, HexDecoder) {
  // Zero-terminated texts for the library, the terminator last; and the
  // bare digits, without one, for each path of the codec.
  std::vector<Input> texts;
  std::vector<Input> bare;
  for (size_t n : hexLengths()) {
    const Bytes valid = digits(n);
    texts.push_back({"text of " + std::to_string(n), cat({valid, {0}})});
    if (n % 2 == 0) bare.push_back({"digits " + std::to_string(n), valid});
    if (n == 0) continue;
    Bytes invalid = valid;
    invalid.back() = 'g';
    texts.push_back({"text of " + std::to_string(n) + " ending in g", cat({invalid, {0}})});
    if (n % 2 == 0) bare.push_back({"digits " + std::to_string(n) + " ending in g", invalid});
  }
  expectNoReadPastEnd(texts, readHexText);
  expectNoReadPastEnd(bare, readHexDigits<vs_hex::decodeScalar>);
#if defined(__x86_64__) || defined(__i386__)
  if (vs_hex::cpuHasSse2()) expectNoReadPastEnd(bare, readHexDigits<vs_hex::decodeSse2>);
#endif
}

TEST(EndOfInput, HexEncoder) {
  std::vector<Input> inputs;
  for (size_t n : hexLengths()) inputs.push_back({"bytes " + std::to_string(n), digits(n)});
  expectNoReadPastEnd(inputs, readBytesThroughLibrary);
  expectNoReadPastEnd(inputs, readBytes<vs_hex::encodeScalar>);
#if defined(__x86_64__) || defined(__i386__)
  if (vs_hex::cpuHasSse2()) expectNoReadPastEnd(inputs, readBytes<vs_hex::encodeSse2>);
#endif
}

}  // namespace
