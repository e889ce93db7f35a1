#pragma once
// The binary form of a batch of calls and of its results, as they cross between the
// add-on and its component inside the office. Versioned and bounded: the decoder takes
// bytes from another process and refuses anything malformed with a named error.
#include "port.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lo::draw::codec {

inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kMaxCalls = 65536;      // a batch of the add-on holds at most 4,096
inline constexpr std::size_t kMaxChars = 70000;      // one text: a shape's text bound plus a reference
inline constexpr std::size_t kMaxNumbers = 64;
inline constexpr std::size_t kMaxIds = 1000000;
inline constexpr std::size_t kMaxBytes = 64u << 20;

struct Error {
    std::string name;    // "BadBatch"
    std::string message; // English, says where and why
};

std::vector<std::uint8_t> encodeCalls(const std::vector<Call>& calls);
bool decodeCalls(const std::uint8_t* data, std::size_t size, std::vector<Call>& calls, Error* error);

std::vector<std::uint8_t> encodeResults(const std::vector<Result>& results);
bool decodeResults(const std::uint8_t* data, std::size_t size, std::vector<Result>& results, Error* error);

} // namespace lo::draw::codec
