/*
 * Names the signatures, record sizes, method numbers, flags and limits of the zip format for the
 * code that handles its records.
 */
#pragma once

#include <cstdint>

namespace qvzip::engine::zip {

constexpr uint32_t LocalHeaderSignature = 0x04034b50;
constexpr uint32_t CentralHeaderSignature = 0x02014b50;
constexpr uint32_t EndOfCentralSignature = 0x06054b50;
constexpr uint32_t Zip64EndSignature = 0x06064b50;
constexpr uint32_t Zip64LocatorSignature = 0x07064b50;
constexpr uint32_t DataDescriptorSignature = 0x08074b50;

// Sizes of the fixed parts, signature included; names, extra fields and comments come on top.
constexpr size_t LocalHeaderSize = 30;
constexpr size_t CentralHeaderSize = 46;
constexpr size_t EndOfCentralSize = 22;
constexpr size_t Zip64EndSize = 56;
constexpr size_t Zip64LocatorSize = 20;

constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint16_t MethodAes = 99;

constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagDataDescriptor = 0x0008;
constexpr uint16_t FlagStrongEncryption = 0x0040;
constexpr uint16_t FlagUtf8 = 0x0800;

constexpr uint16_t ExtraZip64 = 0x0001;
constexpr uint16_t ExtraTimestamp = 0x5455;
constexpr uint16_t ExtraAes = 0x9901;

constexpr uint8_t HostDos = 0;
constexpr uint8_t HostUnix = 3;

// In a size, offset or count field these maxima mean that the real value stands in a Zip64 record,
// so a value equal to one needs Zip64 too.
constexpr uint32_t Max32 = 0xffffffffu;
constexpr uint16_t Max16 = 0xffffu;

constexpr uint16_t VersionDefault = 20;  // deflate, folders
constexpr uint16_t VersionZip64 = 45;

// Bytes per progress step: one bytesDone report per step.
constexpr uint64_t ProgressStep = 32768;

} // namespace qvzip::engine::zip
