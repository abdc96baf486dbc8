#pragma once

// The fixed parts of the zip records, field by field. Each record reads itself
// from bytes that start with its signature and appends itself to a growing file;
// the names, comments, extra fields and variable data that follow a record are
// the caller's. The *At constants are field offsets for callers that patch a
// record in place.

#include "LittleEndian.h"
#include "ZipFormat.h"

#include <cstdint>
#include <vector>

namespace qvzip::zipformat {

struct LocalHeader {
    static constexpr size_t Size = LocalHeaderSize;
    static constexpr size_t CrcAt = 14;
    static constexpr size_t CompressedSizeAt = 18;
    static constexpr size_t UncompressedSizeAt = 22;

    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dosDateTime = 0;
    uint32_t crc32 = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;

    // `p` holds Size bytes; false when they do not start with the signature.
    bool read(const uint8_t *p)
    {
        if (le::get32(p) != LocalHeaderSignature)
            return false;
        versionNeeded = le::get16(p + 4);
        flags = le::get16(p + 6);
        method = le::get16(p + 8);
        dosDateTime = le::get32(p + 10);
        crc32 = le::get32(p + CrcAt);
        compressedSize = le::get32(p + CompressedSizeAt);
        uncompressedSize = le::get32(p + UncompressedSizeAt);
        nameLength = le::get16(p + 26);
        extraLength = le::get16(p + 28);
        return true;
    }
    void appendTo(std::vector<uint8_t> &out) const
    {
        le::Writer(out).u32(LocalHeaderSignature).u16(versionNeeded).u16(flags).u16(method).u32(dosDateTime)
            .u32(crc32).u32(compressedSize).u32(uncompressedSize).u16(nameLength).u16(extraLength);
    }
    // Bytes from the record's start to its data.
    uint64_t totalSize() const { return Size + uint64_t(nameLength) + extraLength; }
};

struct CentralHeader {
    static constexpr size_t Size = CentralHeaderSize;
    static constexpr size_t CompressedSizeAt = 20;
    static constexpr size_t UncompressedSizeAt = 24;
    static constexpr size_t LocalHeaderOffsetAt = 42;

    uint16_t versionMadeBy = 0;  // low byte the version, high byte the host system
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dosDateTime = 0;
    uint32_t crc32 = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint16_t diskNumberStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint32_t localHeaderOffset = 0;

    bool read(const uint8_t *p)
    {
        if (le::get32(p) != CentralHeaderSignature)
            return false;
        versionMadeBy = le::get16(p + 4);
        versionNeeded = le::get16(p + 6);
        flags = le::get16(p + 8);
        method = le::get16(p + 10);
        dosDateTime = le::get32(p + 12);
        crc32 = le::get32(p + 16);
        compressedSize = le::get32(p + CompressedSizeAt);
        uncompressedSize = le::get32(p + UncompressedSizeAt);
        nameLength = le::get16(p + 28);
        extraLength = le::get16(p + 30);
        commentLength = le::get16(p + 32);
        diskNumberStart = le::get16(p + 34);
        internalAttributes = le::get16(p + 36);
        externalAttributes = le::get32(p + 38);
        localHeaderOffset = le::get32(p + LocalHeaderOffsetAt);
        return true;
    }
    void appendTo(std::vector<uint8_t> &out) const
    {
        le::Writer(out).u32(CentralHeaderSignature).u16(versionMadeBy).u16(versionNeeded).u16(flags).u16(method)
            .u32(dosDateTime).u32(crc32).u32(compressedSize).u32(uncompressedSize).u16(nameLength)
            .u16(extraLength).u16(commentLength).u16(diskNumberStart).u16(internalAttributes)
            .u32(externalAttributes).u32(localHeaderOffset);
    }
    uint8_t madeByVersion() const { return uint8_t(versionMadeBy & 0xff); }
    uint8_t hostSystem() const { return uint8_t(versionMadeBy >> 8); }
    // Name, extra field and comment, which follow the fixed part.
    size_t variableSize() const { return size_t(nameLength) + extraLength + commentLength; }
};

struct EndOfCentralRecord {
    static constexpr size_t Size = EndOfCentralSize;
    static constexpr size_t CentralOffsetAt = 16;
    static constexpr size_t CommentLengthAt = 20;

    uint16_t diskNumber = 0;
    uint16_t centralDirDisk = 0;
    uint16_t entriesOnDisk = 0;
    uint16_t totalEntries = 0;
    uint32_t centralSize = 0;
    uint32_t centralOffset = 0;
    uint16_t commentLength = 0;

    bool read(const uint8_t *p)
    {
        if (le::get32(p) != EndOfCentralSignature)
            return false;
        diskNumber = le::get16(p + 4);
        centralDirDisk = le::get16(p + 6);
        entriesOnDisk = le::get16(p + 8);
        totalEntries = le::get16(p + 10);
        centralSize = le::get32(p + 12);
        centralOffset = le::get32(p + CentralOffsetAt);
        commentLength = le::get16(p + CommentLengthAt);
        return true;
    }
    void appendTo(std::vector<uint8_t> &out) const
    {
        le::Writer(out).u32(EndOfCentralSignature).u16(diskNumber).u16(centralDirDisk).u16(entriesOnDisk)
            .u16(totalEntries).u32(centralSize).u32(centralOffset).u16(commentLength);
    }
    // Whether the real values are in the Zip64 end record.
    bool saturated() const
    {
        return totalEntries == Max16 || centralSize == Max32 || centralOffset == Max32;
    }
};

struct Zip64EndLocator {
    static constexpr size_t Size = Zip64LocatorSize;
    static constexpr size_t RecordOffsetAt = 8;

    uint32_t recordDisk = 0;
    uint64_t recordOffset = 0;
    uint32_t diskCount = 1;

    bool read(const uint8_t *p)
    {
        if (le::get32(p) != Zip64LocatorSignature)
            return false;
        recordDisk = le::get32(p + 4);
        recordOffset = le::get64(p + RecordOffsetAt);
        diskCount = le::get32(p + 16);
        return true;
    }
    void appendTo(std::vector<uint8_t> &out) const
    {
        le::Writer(out).u32(Zip64LocatorSignature).u32(recordDisk).u64(recordOffset).u32(diskCount);
    }
};

struct Zip64EndRecord {
    static constexpr size_t Size = Zip64EndSize;
    static constexpr size_t CentralOffsetAt = 48;
    // The record's size field counts from after itself.
    static constexpr uint64_t SizeFieldBase = 12;

    uint64_t recordSize = Size - SizeFieldBase;
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = VersionZip64;
    uint32_t diskNumber = 0;
    uint32_t centralDirDisk = 0;
    uint64_t entriesOnDisk = 0;
    uint64_t totalEntries = 0;
    uint64_t centralSize = 0;
    uint64_t centralOffset = 0;

    bool read(const uint8_t *p)
    {
        if (le::get32(p) != Zip64EndSignature)
            return false;
        recordSize = le::get64(p + 4);
        versionMadeBy = le::get16(p + 12);
        versionNeeded = le::get16(p + 14);
        diskNumber = le::get32(p + 16);
        centralDirDisk = le::get32(p + 20);
        entriesOnDisk = le::get64(p + 24);
        totalEntries = le::get64(p + 32);
        centralSize = le::get64(p + 40);
        centralOffset = le::get64(p + CentralOffsetAt);
        return true;
    }
    void appendTo(std::vector<uint8_t> &out) const
    {
        le::Writer(out).u32(Zip64EndSignature).u64(recordSize).u16(versionMadeBy).u16(versionNeeded)
            .u32(diskNumber).u32(centralDirDisk).u64(entriesOnDisk).u64(totalEntries).u64(centralSize)
            .u64(centralOffset);
    }
};

} // namespace qvzip::zipformat
