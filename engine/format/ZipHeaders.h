#pragma once

// The fixed parts of the zip records. Each record lists its fields once, in file
// order after the signature; reading, writing and the size check all walk that
// list. The names, comments, extra fields and data that follow a record are the
// caller's. The *At constants are field offsets for callers that patch a record
// in place.

#include "LittleEndian.h"
#include "ZipFormat.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace qvzip::zipformat {

namespace detail {

template <typename T>
T readLittleEndian(const uint8_t *p)
{
    if constexpr (sizeof(T) == 2)
        return le::get16(p);
    else if constexpr (sizeof(T) == 4)
        return le::get32(p);
    else
        return le::get64(p);
}

template <typename T>
void appendLittleEndian(le::Writer &w, T value)
{
    if constexpr (sizeof(T) == 2)
        w.u16(value);
    else if constexpr (sizeof(T) == 4)
        w.u32(value);
    else
        w.u64(value);
}

} // namespace detail

// Reading and writing for a record type R with `Signature` and a static
// `fields(self, visit)` that hands every field to `visit` in file order.
template <typename R>
struct RecordCodec {
    // `p` holds R::Size bytes; false when they do not start with the signature.
    static bool read(R &record, const uint8_t *p)
    {
        if (le::get32(p) != R::Signature)
            return false;
        p += 4;
        R::fields(record, [&p](auto &field) {
            field = detail::readLittleEndian<std::remove_reference_t<decltype(field)>>(p);
            p += sizeof field;
        });
        return true;
    }
    static void append(const R &record, std::vector<uint8_t> &out)
    {
        le::Writer w(out);
        w.u32(R::Signature);
        R::fields(record, [&w](const auto &field) { detail::appendLittleEndian(w, field); });
    }
    static constexpr size_t encodedSize()
    {
        R record {};
        size_t size = 4;
        R::fields(record, [&size](const auto &field) { size += sizeof field; });
        return size;
    }
};

// Gives a record its read() and appendTo().
template <typename R>
struct Record {
    bool read(const uint8_t *p) { return RecordCodec<R>::read(static_cast<R &>(*this), p); }
    void appendTo(std::vector<uint8_t> &out) const { RecordCodec<R>::append(static_cast<const R &>(*this), out); }
};

struct LocalHeader : Record<LocalHeader> {
    static constexpr uint32_t Signature = LocalHeaderSignature;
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

    template <typename Self, typename Visit>
    static constexpr void fields(Self &r, Visit &&v)
    {
        v(r.versionNeeded), v(r.flags), v(r.method), v(r.dosDateTime), v(r.crc32), v(r.compressedSize),
            v(r.uncompressedSize), v(r.nameLength), v(r.extraLength);
    }
    // Bytes from the record's start to its data.
    uint64_t totalSize() const { return Size + uint64_t(nameLength) + extraLength; }
};

struct CentralHeader : Record<CentralHeader> {
    static constexpr uint32_t Signature = CentralHeaderSignature;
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

    template <typename Self, typename Visit>
    static constexpr void fields(Self &r, Visit &&v)
    {
        v(r.versionMadeBy), v(r.versionNeeded), v(r.flags), v(r.method), v(r.dosDateTime), v(r.crc32),
            v(r.compressedSize), v(r.uncompressedSize), v(r.nameLength), v(r.extraLength), v(r.commentLength),
            v(r.diskNumberStart), v(r.internalAttributes), v(r.externalAttributes), v(r.localHeaderOffset);
    }
    uint8_t madeByVersion() const { return uint8_t(versionMadeBy & 0xff); }
    uint8_t hostSystem() const { return uint8_t(versionMadeBy >> 8); }
    // Name, extra field and comment, which follow the fixed part.
    size_t variableSize() const { return size_t(nameLength) + extraLength + commentLength; }
};

struct EndOfCentralRecord : Record<EndOfCentralRecord> {
    static constexpr uint32_t Signature = EndOfCentralSignature;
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

    template <typename Self, typename Visit>
    static constexpr void fields(Self &r, Visit &&v)
    {
        v(r.diskNumber), v(r.centralDirDisk), v(r.entriesOnDisk), v(r.totalEntries), v(r.centralSize),
            v(r.centralOffset), v(r.commentLength);
    }
    // Whether the real values are in the Zip64 end record.
    bool saturated() const { return totalEntries == Max16 || centralSize == Max32 || centralOffset == Max32; }
};

struct Zip64EndLocator : Record<Zip64EndLocator> {
    static constexpr uint32_t Signature = Zip64LocatorSignature;
    static constexpr size_t Size = Zip64LocatorSize;
    static constexpr size_t RecordOffsetAt = 8;

    uint32_t recordDisk = 0;
    uint64_t recordOffset = 0;
    uint32_t diskCount = 1;

    template <typename Self, typename Visit>
    static constexpr void fields(Self &r, Visit &&v)
    {
        v(r.recordDisk), v(r.recordOffset), v(r.diskCount);
    }
};

struct Zip64EndRecord : Record<Zip64EndRecord> {
    static constexpr uint32_t Signature = Zip64EndSignature;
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

    template <typename Self, typename Visit>
    static constexpr void fields(Self &r, Visit &&v)
    {
        v(r.recordSize), v(r.versionMadeBy), v(r.versionNeeded), v(r.diskNumber), v(r.centralDirDisk),
            v(r.entriesOnDisk), v(r.totalEntries), v(r.centralSize), v(r.centralOffset);
    }
};

static_assert(RecordCodec<LocalHeader>::encodedSize() == LocalHeader::Size);
static_assert(RecordCodec<CentralHeader>::encodedSize() == CentralHeader::Size);
static_assert(RecordCodec<EndOfCentralRecord>::encodedSize() == EndOfCentralRecord::Size);
static_assert(RecordCodec<Zip64EndLocator>::encodedSize() == Zip64EndLocator::Size);
static_assert(RecordCodec<Zip64EndRecord>::encodedSize() == Zip64EndRecord::Size);

} // namespace qvzip::zipformat
