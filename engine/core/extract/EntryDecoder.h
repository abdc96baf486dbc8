#pragma once

#include "ByteSource.h"
#include "EntryInfo.h"
#include "qvzip/EngineErrors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvzip::engine {

// Where an entry's decoded bytes go.
class EntryOutput {
public:
    virtual ~EntryOutput() = default;
    // False when the bytes cannot be written.
    virtual bool write(const uint8_t *data, size_t length) = 0;
    // Reports bytes produced; false cancels.
    virtual bool progress(uint64_t bytes) = 0;
};

// Decodes one entry's data: decryption (ZipCrypto, WinZip AES), stored or
// deflated data, the declared sizes, the CRC and the AES authentication code.
// Whole entries that fit a bounded buffer are inflated at once with libdeflate;
// larger ones stream through zlib. The engine core built with
// QVZIP_LIBRARY_METHODS also decodes Deflate64, bzip2, LZMA, XZ and Zstandard,
// always streaming (MethodDecoder); without it (the self-extractor's compact
// build, which links nothing but the C library) those are refused by name.
class AesDecryptor;
class ZipCrypto;

class EntryDecoder {
public:
    EntryDecoder();
    ~EntryDecoder();
    EntryDecoder(const EntryDecoder &) = delete;
    EntryDecoder &operator=(const EntryDecoder &) = delete;

    // Both sizes together; above it an entry streams.
    static constexpr uint64_t WholeBufferLimit = 192ull << 20;

    EngineError decode(const ByteSource &source, const EntryInfo &entry, std::string_view password,
                       EntryOutput &output);
    // The same with the local header already read (see dataOffset).
    EngineError decodeAt(const ByteSource &source, const EntryInfo &entry, uint64_t dataOffset, uint16_t localTime,
                         std::string_view password, EntryOutput &output);
    // Offset of the entry's data (after its local header); false when the
    // header is missing or damaged.
    static bool dataOffset(const ByteSource &source, const EntryInfo &entry, uint64_t &offset,
                           uint16_t *localTime = nullptr);
    static std::string methodName(uint16_t method);

    const std::string &detail() const { return m_detail; }

private:
    EngineError fail(EngineError code, std::string detail);
    EngineError decodeEntry(const ByteSource &source, const EntryInfo &entry, uint64_t offset, uint16_t localTime,
                            std::string_view password, EntryOutput &output);
    EngineError refuseUnsupported(const EntryInfo &entry);
    EngineError startAes(const ByteSource &source, const EntryInfo &entry, std::string_view password,
                         uint64_t &offset, uint64_t &length);
    EngineError startZipCrypto(const ByteSource &source, const EntryInfo &entry, uint16_t localTime,
                               std::string_view password, uint64_t &offset, uint64_t &length);
    EngineError decodeData(const ByteSource &source, const EntryInfo &entry, uint64_t offset, uint64_t length,
                           EntryOutput &output);
    EngineError checkIntegrity(const ByteSource &source, const EntryInfo &entry, uint64_t dataEnd);
    // The next piece of an entry's data into `buffer` (decrypted), at most its size;
    // `offset` and `length` move past it.
    EngineError readPiece(const ByteSource &source, uint64_t &offset, uint64_t &length, std::vector<uint8_t> &buffer,
                          size_t &n);
    EngineError copyStored(const ByteSource &source, uint64_t offset, uint64_t length, EntryOutput &output);
    EngineError inflateWhole(const ByteSource &source, uint64_t offset, uint64_t length, uint64_t size,
                             EntryOutput &output);
    EngineError inflateStream(const ByteSource &source, uint64_t offset, uint64_t length, uint64_t size,
                              EntryOutput &output);
    // Deflate through ISA-L, a piece at a time whatever the entry's size (EntryInflate.cpp;
    // the libraries only: the stub keeps the two above).
    EngineError inflatePieces(const ByteSource &source, uint64_t offset, uint64_t length, uint64_t size,
                              EntryOutput &output);
    EngineError decodeWithMethod(const ByteSource &source, const EntryInfo &entry, uint64_t offset,
                                 uint64_t length, EntryOutput &output);
    bool decryptBlock(uint8_t *data, size_t length);
    bool deliver(const uint8_t *data, size_t length, EntryOutput &output, EngineError &error);

    class MethodInput;
    class MethodOutput;

    std::string m_detail;
    // The current entry's decryption, if any; dropped when it is done.
    std::unique_ptr<ZipCrypto> m_zipCrypto;
    std::unique_ptr<AesDecryptor> m_aes;
    uint32_t m_crc = 0;
};

} // namespace qvzip::engine
