// The hex codec behind VSHex, on raw buffers: a 16-byte SSE2 path where the
// CPU has it and a table-driven scalar path for the tails and for CPUs
// without it. Both paths are declared here so that the tests can run each of
// them on any machine; the library itself calls only encode() and decode().
#pragma once

#include <cstddef>

namespace vs_hex {

// Writes 2 * length lower-case digits, no terminator.
void encode(const unsigned char* bytes, std::size_t length, char* text);

// Reads 2 * length digits of either case into length bytes; false when any of
// them is not a hex digit (out then holds an unspecified prefix).
bool decode(const char* text, std::size_t length, unsigned char* bytes);

void encodeScalar(const unsigned char* bytes, std::size_t length, char* text);
bool decodeScalar(const char* text, std::size_t length, unsigned char* bytes);

#if defined(__x86_64__) || defined(__i386__)
// Whether this CPU runs the SSE2 path; decided once per process.
bool cpuHasSse2();
// Only where cpuHasSse2().
void encodeSse2(const unsigned char* bytes, std::size_t length, char* text);
bool decodeSse2(const char* text, std::size_t length, unsigned char* bytes);
#endif

}  // namespace vs_hex
