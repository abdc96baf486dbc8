#pragma once

// Signatures, fixed sizes and field values of the zip format (PKWARE APPNOTE),
// shared by every piece of qvzip that reads or writes zip records: the engine,
// the self-extractor stub and the archive component.

#include <cstddef>
#include <cstdint>

namespace qvzip::zipformat {

constexpr uint32_t LocalHeaderSignature = 0x04034b50;
constexpr uint32_t CentralHeaderSignature = 0x02014b50;
constexpr uint32_t EndOfCentralSignature = 0x06054b50;
constexpr uint32_t Zip64EndSignature = 0x06064b50;
constexpr uint32_t Zip64LocatorSignature = 0x07064b50;
// Also the marker that opens the first part of a spanned archive.
constexpr uint32_t DataDescriptorSignature = 0x08074b50;

constexpr size_t LocalHeaderSize = 30;
constexpr size_t CentralHeaderSize = 46;
constexpr size_t EndOfCentralSize = 22;
constexpr size_t Zip64EndSize = 56;  // without its extensible data
constexpr size_t Zip64LocatorSize = 20;
constexpr size_t MaxCommentLength = 0xffff;
// The classic end record lies in this many bytes at the end of the file.
constexpr size_t EndSearchWindow = EndOfCentralSize + MaxCommentLength;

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
constexpr uint16_t ExtraUnicodePath = 0x7075;  // Info-ZIP: the UTF-8 name of a header

constexpr uint8_t HostDos = 0;
constexpr uint8_t HostUnix = 3;
constexpr uint8_t HostOsx = 19;

// A 32-bit size or offset (16-bit count) with this value stands for a Zip64 value.
constexpr uint32_t Max32 = 0xffffffffu;
constexpr uint16_t Max16 = 0xffffu;

constexpr uint16_t VersionZip64 = 45;

} // namespace qvzip::zipformat
