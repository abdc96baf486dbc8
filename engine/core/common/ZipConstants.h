#pragma once

#include "LittleEndian.h"
#include "ZipFormat.h"

#include <cstdint>

namespace qvzip::engine {

namespace le = zipformat::le;

namespace zip {

using namespace zipformat;

constexpr uint16_t VersionDefault = 20;  // deflate, folders
constexpr uint16_t VersionAes = 51;      // WinZip AES

// Bytes per progress step: one bytesDone report per step.
constexpr uint64_t ProgressStep = 32768;

} // namespace zip
} // namespace qvzip::engine
