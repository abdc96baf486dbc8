/*
 * Decodes one archive entry from a ByteSource into an EntryOutput. decode() finds the data behind
 * the local header, decodeAt() guards the cipher state, and decodeEntry() runs the steps in order:
 * refuse what is unsupported, check the password, decode, check integrity. Blocks are decrypted by
 * decryptBlock() and handed out by deliver(), which keeps the running CRC. That CRC, the cipher
 * and the detail text are members, so an object handles one entry at a time. Bytes reach the
 * output before the final checks, so they count as good only once None is returned.
 */
#include "EntryDecoder.h"

#include "AesDecryptor.h"
#if QVZIP_LIBRARY_METHODS
#include "MethodDecoder.h"
#endif
#include "MethodNames.h"
#include "ZipConstants.h"
#include "ZipHeaders.h"
#include "ZipCrypto.h"

#include <libdeflate.h>
#include <zlib.h>

#include <memory>
#include <vector>

namespace qvzip::engine {

using namespace zip;

namespace {

// copyStored(), inflateWhole() and inflateStream() deliver at most this much at a time and ask
// progress() after each block, so it bounds how much is written before a cancel is seen.
constexpr size_t StreamBlock = 256 * 1024;
// Deflate cannot expand data by more than about 1032 to 1.
constexpr uint64_t MaxDeflateRatio = 1032;
#if QVZIP_LIBRARY_METHODS
constexpr uint16_t MethodDeflate64 = 9;
// Deflate64's densest code: a 65538-byte match in 18 bits. The other
// methods have no useful bound.
constexpr uint64_t MaxDeflate64Ratio = 65538 * 8 / 18 + 1;
#endif

// ready is set after a successful inflateInit2(), so the destructor ends just a stream that was
// set up, on whichever return path.
struct InflateStream {
    z_stream z {};
    bool ready = false;
    ~InflateStream() { if (ready) inflateEnd(&z); }
};

struct LibdeflateDecompressor {
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    ~LibdeflateDecompressor() { if (d) libdeflate_free_decompressor(d); }
};

} // namespace

EntryDecoder::EntryDecoder() = default;
EntryDecoder::~EntryDecoder() = default;

std::string EntryDecoder::methodName(uint16_t method)
{
    const std::string_view name = zipformat::methodName(method);
    return name.empty() ? "method " + std::to_string(method) : std::string(name);
}

EngineError EntryDecoder::fail(EngineError code, std::string detail)
{
    m_detail = std::move(detail);
    return code;
}

bool EntryDecoder::dataOffset(const ByteSource &source, const EntryInfo &entry, uint64_t &offset,
                              uint16_t *localTime)
{
    // Reads the fixed part of the local header and takes the data's start from it, because the
    // local name and extra field may differ in length from those in the directory. With the header
    // at 1000 and a total size of 58, offset becomes 1058. When false is returned, neither output
    // is set.
    uint8_t bytes[LocalHeader::Size];
    LocalHeader header;
    if (!source.readAt(entry.localHeaderOffset, bytes, sizeof bytes) || !header.read(bytes))
        return false;
    if (localTime)
        *localTime = static_cast<uint16_t>(header.dosDateTime & 0xffff);
    offset = entry.localHeaderOffset + header.totalSize();
    return true;
}

bool EntryDecoder::decryptBlock(uint8_t *data, size_t length)
{
    // Works in place and leaves unencrypted data as it is. Both ciphers carry state from block to
    // block, so the data has to pass through once and in order.
    if (m_zipCrypto)
        m_zipCrypto->decrypt(data, length);
    else if (m_aes)
        return m_aes->decrypt(data, length);
    return true;
}

bool EntryDecoder::deliver(const uint8_t *data, size_t length, EntryOutput &output, EngineError &error)
{
    // Continues the CRC over decoded bytes from the previous call; checkIntegrity() compares it at
    // the end.
    m_crc = libdeflate_crc32(m_crc, data, length);
    if (!output.write(data, length)) {
        error = fail(EngineError::WriteFailed, "the file could not be written");
        return false;
    }
    // Asked after the write, so a cancelled entry has already put this block out. Cancelled
    // carries no detail text.
    if (!output.progress(length)) {
        error = EngineError::Cancelled;
        return false;
    }
    return true;
}

EngineError EntryDecoder::decode(const ByteSource &source, const EntryInfo &entry, std::string_view password,
                                 EntryOutput &output)
{
    uint64_t offset = 0;
    uint16_t localTime = 0;
    if (!dataOffset(source, entry, offset, &localTime)) {
        m_detail = "its local header is missing";
        return EngineError::EntryTruncated;
    }
    return decodeAt(source, entry, offset, localTime, password, output);
}

EngineError EntryDecoder::decodeAt(const ByteSource &source, const EntryInfo &entry, uint64_t offset,
                                   uint16_t localTime, std::string_view password, EntryOutput &output)
{
    // Cleared here as well as afterwards: an exception out of decodeEntry() skips the second
    // reset, and since decryptBlock() and checkIntegrity() go by which pointer is set, a leftover
    // cipher would be applied to the next entry.
    m_zipCrypto.reset();
    m_aes.reset();
    const EngineError code = decodeEntry(source, entry, offset, localTime, password, output);
    // The keys go as soon as the entry is done.
    m_zipCrypto.reset();
    m_aes.reset();
    return code;
}

EngineError EntryDecoder::decodeEntry(const ByteSource &source, const EntryInfo &entry, uint64_t offset,
                                      uint16_t localTime, std::string_view password, EntryOutput &output)
{
    m_detail.clear();
    m_crc = 0;
    // Subtracting after the first test avoids a sum that could wrap. In a source of 1000 bytes, an
    // entry at 900 with 200 compressed bytes is refused, as 200 exceeds the 100 left.
    if (offset > source.size() || entry.compressedSize > source.size() - offset)
        return fail(EngineError::EntryTruncated, "its data runs past the end of the archive");
    // Comes before the password is looked at, so an entry that cannot be decoded anyway does not
    // lead to PasswordRequired.
    if (const EngineError refused = refuseUnsupported(entry); refused != EngineError::None)
        return refused;

    uint64_t length = entry.compressedSize;
    if (entry.isEncrypted) {
        if (password.empty())
            return fail(EngineError::PasswordRequired, "it is encrypted and no password was given");
        const EngineError code = entry.isAes ? startAes(source, entry, password, offset, length)
                                             : startZipCrypto(source, entry, localTime, password, offset, length);
        if (code != EngineError::None)
            return code;
    }
    const EngineError result = decodeData(source, entry, offset, length, output);
    if (result != EngineError::None)
        return result;
    // offset and length were narrowed to the encrypted data by startAes() or startZipCrypto(), so
    // their sum is where the data ends and, for AES, where the authentication code starts.
    return checkIntegrity(source, entry, offset + length);
}

EngineError EntryDecoder::refuseUnsupported(const EntryInfo &entry)
{
    const uint16_t method = entry.effectiveMethod();
#if QVZIP_LIBRARY_METHODS
    const bool known = method == MethodStored || method == MethodDeflated || MethodDecoder::handles(method);
    if (!known)
        return fail(EngineError::UnsupportedMethod,
                    "compression method " + methodName(method) + " is not supported");
#else
    // Only the self-extractor builds without the libraries.
    if (method != MethodStored && method != MethodDeflated)
        return fail(EngineError::UnsupportedMethod, "compression method " + methodName(method)
                        + " is not supported by the self-extractor; extract the archive with a zip program");
#endif
    if (entry.flags & FlagStrongEncryption)
        return fail(EngineError::UnsupportedEncryption, "PKWARE strong encryption is not supported");
    // The cipher is started on isEncrypted alone, so such an entry would have its salt decoded as
    // data, and with aesVersion 2 checkIntegrity() would skip the CRC as well.
    if (entry.isAes && !entry.isEncrypted)
        return fail(EngineError::UnsupportedEncryption, "inconsistent encryption fields");
    return EngineError::None;
}

// Checks the password against the salt and verifier in front of the data,
// which offset and length then leave out, with the authentication code after it.
EngineError EntryDecoder::startAes(const ByteSource &source, const EntryInfo &entry, std::string_view password,
                                   uint64_t &offset, uint64_t &length)
{
    const size_t saltLength = AesDecryptor::saltSize(entry.aesStrength);
    if (saltLength == 0 || (entry.aesVersion != 1 && entry.aesVersion != 2))
        return fail(EngineError::UnsupportedEncryption, "unknown WinZip AES variant");
    const uint64_t overhead = saltLength + AesDecryptor::VerifierSize + AesDecryptor::AuthCodeSize;
    // Keeps the later subtraction of overhead from wrapping around.
    if (length < overhead)
        return fail(EngineError::EntryTruncated, "its encryption header is truncated");
    uint8_t head[16 + AesDecryptor::VerifierSize];
    if (!source.readAt(offset, head, saltLength + AesDecryptor::VerifierSize))
        return fail(EngineError::EntryTruncated, "its encryption header is truncated");
    auto aes = std::make_unique<AesDecryptor>();
    // The verifier is two bytes in the WinZip format, so about one wrong password in 65536 gets
    // past this test. It then shows as damaged data or as a mismatch of the authentication code.
    if (!aes->start(password, entry.aesStrength, head, head + saltLength))
        return fail(EngineError::WrongPassword, "wrong password");
    // With a 16-byte salt, a 2-byte verifier and a 10-byte code, an entry of 228 bytes at 100
    // becomes 200 bytes at 118, and the code is read at 318.
    offset += saltLength + AesDecryptor::VerifierSize;
    length -= overhead;
    m_aes = std::move(aes);
    return EngineError::None;
}

// Checks the password against the 12-byte header in front of the data, which
// offset and length then leave out.
EngineError EntryDecoder::startZipCrypto(const ByteSource &source, const EntryInfo &entry, uint16_t localTime,
                                         std::string_view password, uint64_t &offset, uint64_t &length)
{
    if (length < ZipCrypto::HeaderSize)
        return fail(EngineError::EntryTruncated, "its encryption header is truncated");
    uint8_t head[ZipCrypto::HeaderSize];
    if (!source.readAt(offset, head, sizeof head))
        return fail(EngineError::EntryTruncated, "its encryption header is truncated");
    auto zipCrypto = std::make_unique<ZipCrypto>(password);
    // With a data descriptor the writer did not know the CRC yet and checked
    // against the time instead.
    const uint8_t check = (entry.flags & FlagDataDescriptor) ? static_cast<uint8_t>(localTime >> 8)
                                                              : static_cast<uint8_t>(entry.crc32 >> 24);
    // One byte is compared, so about one wrong password in 256 passes. It then shows as damaged
    // data or a CRC mismatch, and for that reason checkIntegrity() names both causes for an
    // encrypted entry.
    if (!zipCrypto->checkHeader(head, check))
        return fail(EngineError::WrongPassword, "wrong password");
    offset += ZipCrypto::HeaderSize;
    length -= ZipCrypto::HeaderSize;
    m_zipCrypto = std::move(zipCrypto);
    return EngineError::None;
}

EngineError EntryDecoder::decodeData(const ByteSource &source, const EntryInfo &entry, uint64_t offset,
                                     uint64_t length, EntryOutput &output)
{
    const uint64_t size = entry.uncompressedSize;
    if (entry.effectiveMethod() == MethodStored) {
        // length no longer includes any encryption header or code, so the two sizes are comparable
        // for encrypted entries too.
        if (length != size)
            return fail(EngineError::SizeMismatch, "its stored size does not match its declared size");
        return copyStored(source, offset, length, output);
    }
    if (entry.effectiveMethod() != MethodDeflated)
        return decodeWithMethod(source, entry, offset, length, output);
    // Dividing avoids a product that could overflow, and the + 1 leaves room for rounding. For 10
    // bytes of data, a size of 12383 passes, as 12383 / 1032 is 11, while 12384 gives 12 and is
    // refused. This bounds the declared size before inflateWhole() allocates a buffer from it.
    if (size / MaxDeflateRatio > length + 1)
        return fail(EngineError::SizeMismatch, "its declared size is larger than its data can hold");
#if QVZIP_LIBRARY_METHODS
    return inflatePieces(source, offset, length, size, output);
#else
    // Small entries are decoded in one call with both sides in memory. An entry of declared size 0
    // goes to inflateStream(), which still reads its data through to the end mark.
    if (size > 0 && size + length <= WholeBufferLimit)
        return inflateWhole(source, offset, length, size, output);
    return inflateStream(source, offset, length, size, output);
#endif
}

#if QVZIP_LIBRARY_METHODS

// The entry's data, read and decrypted a block at a time.
class EntryDecoder::MethodInput final : public MethodDecoder::Input {
public:
    MethodInput(EntryDecoder &decoder, const ByteSource &source, uint64_t offset, uint64_t length)
        : m_decoder(decoder), m_source(source), m_offset(offset), m_left(length)
    {
    }
    bool next(const uint8_t *&data, size_t &length) override
    {
        // false stands for the end of the data and for a failure alike; error() tells them apart,
        // and once it is set no more is read.
        if (m_left == 0 || m_error != EngineError::None)
            return false;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(m_left, m_buffer.size()));
        if (!m_source.readAt(m_offset, m_buffer.data(), n)) {
            m_error = m_decoder.fail(EngineError::EntryTruncated, "its data cannot be read");
            return false;
        }
        if (!m_decoder.decryptBlock(m_buffer.data(), n)) {
            m_error = m_decoder.fail(EngineError::Internal, "decryption failed");
            return false;
        }
        m_offset += n;
        m_left -= n;
        // Points into m_buffer, which the following call overwrites, so a block has to be used up
        // before another is asked for.
        data = m_buffer.data();
        length = n;
        return true;
    }
    EngineError error() const { return m_error; }

private:
    EntryDecoder &m_decoder;
    const ByteSource &m_source;
    uint64_t m_offset = 0;
    uint64_t m_left = 0;
    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(StreamBlock);
    EngineError m_error = EngineError::None;
};

// Decoded bytes on their way out, held to the declared size.
class EntryDecoder::MethodOutput final : public MethodDecoder::Output {
public:
    MethodOutput(EntryDecoder &decoder, EntryOutput &output, uint64_t size)
        : m_decoder(decoder), m_output(output), m_size(size)
    {
    }
    bool write(const uint8_t *data, size_t length) override
    {
        // m_produced never exceeds m_size, so the difference cannot wrap. With 100 declared and 90
        // written, a block of 20 is refused whole and none of it reaches the output.
        if (length > m_size - m_produced) {
            m_error = m_decoder.fail(EngineError::SizeMismatch, "its data decodes past its declared size");
            return false;
        }
        m_produced += length;
        return m_decoder.deliver(data, length, m_output, m_error);
    }
    uint64_t produced() const { return m_produced; }
    EngineError error() const { return m_error; }

private:
    EntryDecoder &m_decoder;
    EntryOutput &m_output;
    uint64_t m_size = 0;
    uint64_t m_produced = 0;
    EngineError m_error = EngineError::None;
};

EngineError EntryDecoder::decodeWithMethod(const ByteSource &source, const EntryInfo &entry, uint64_t offset,
                                           uint64_t length, EntryOutput &output)
{
    const uint16_t method = entry.effectiveMethod();
    // The ratio is 65538 * 8 / 18 + 1 = 29129, used as in decodeData(): 10 bytes of data may
    // declare at most 12 * 29129 - 1 = 349547 bytes.
    if (method == MethodDeflate64 && entry.uncompressedSize / MaxDeflate64Ratio > length + 1)
        return fail(EngineError::SizeMismatch, "its declared size is larger than its data can hold");
    const std::unique_ptr<MethodDecoder> decoder = MethodDecoder::create(method, entry.flags);
    MethodInput input(*this, source, offset, length);
    MethodOutput sink(*this, output, entry.uncompressedSize);
    const MethodDecoder::Status status = decoder->decode(input, sink, entry.uncompressedSize);
    // The sink and the input are asked before the status, since they hold the cause, such as
    // Cancelled or a failed read, where the status can tell no more than that decoding ended
    // early.
    if (sink.error() != EngineError::None)
        return sink.error();
    if (input.error() != EngineError::None)
        return input.error();
    const std::string name = methodName(method);
    const std::string problem = decoder->problem().empty() ? "" : " (" + decoder->problem() + ")";
    switch (status) {
    case MethodDecoder::Status::Done:
        break;
    case MethodDecoder::Status::Stopped:
        return fail(EngineError::Internal, "its " + name + " decoder stopped");
    case MethodDecoder::Status::Truncated:
        return fail(EngineError::DataCorrupt, "its " + name + " data ends too early");
    case MethodDecoder::Status::Corrupt:
        return fail(EngineError::DataCorrupt, "its " + name + " data is damaged" + problem);
    case MethodDecoder::Status::TooMuchMemory:
        return fail(EngineError::OutOfMemory,
                    decoder->problem().empty() ? "it needs too much memory to decode" : decoder->problem());
    case MethodDecoder::Status::OutOfMemory:
        return fail(EngineError::OutOfMemory, "out of memory");
    }
    // Excess was already refused in MethodOutput::write(), so a difference here means too little.
    if (sink.produced() != entry.uncompressedSize)
        return fail(EngineError::SizeMismatch, "its data is shorter than its declared size");
    return EngineError::None;
}

#else

// Never reached: refuseUnsupported() turned the entry away.
EngineError EntryDecoder::decodeWithMethod(const ByteSource &, const EntryInfo &, uint64_t, uint64_t, EntryOutput &)
{
    return fail(EngineError::Internal, "no decoder for its compression method");
}

#endif

EngineError EntryDecoder::checkIntegrity(const ByteSource &source, const EntryInfo &entry, uint64_t dataEnd)
{
    if (m_aes) {
        uint8_t code[AesDecryptor::AuthCodeSize];
        if (!source.readAt(dataEnd, code, sizeof code) || !m_aes->finish(code))
            return fail(EngineError::AuthenticationFailed, "its data is damaged: the authentication code does not match");
    }
    // WinZip AES version 2 stores no CRC and relies on the authentication code; version 1 gets
    // both checks, and other entries the CRC alone.
    const bool crcStored = !(entry.isAes && entry.aesVersion == 2);
    if (crcStored && m_crc != entry.crc32)
        return fail(EngineError::CrcMismatch,
                    entry.isEncrypted ? "CRC error (damaged data or wrong password)" : "CRC error");
    return EngineError::None;
}

EngineError EntryDecoder::copyStored(const ByteSource &source, uint64_t offset, uint64_t length,
                                     EntryOutput &output)
{
    // An empty entry gets an empty buffer and skips the loop. 600 KiB goes in pieces of 256, 256
    // and 88.
    std::vector<uint8_t> buffer(std::min<uint64_t>(length, StreamBlock));
    EngineError error = EngineError::None;
    while (length > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
        if (!source.readAt(offset, buffer.data(), n))
            return fail(EngineError::EntryTruncated, "its data cannot be read");
        if (!decryptBlock(buffer.data(), n))
            return fail(EngineError::Internal, "decryption failed");
        if (!deliver(buffer.data(), n, output, error))
            return error;
        offset += n;
        length -= n;
    }
    return EngineError::None;
}

EngineError EntryDecoder::readPiece(const ByteSource &source, uint64_t &offset, uint64_t &length,
                                    std::vector<uint8_t> &buffer, size_t &n)
{
    // Input is asked for while the stream's end mark has not been seen, so having no bytes left
    // means the data was cut short.
    if (length == 0)
        return fail(EngineError::DataCorrupt, "its compressed data ends too early");
    n = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
    if (!source.readAt(offset, buffer.data(), n))
        return fail(EngineError::EntryTruncated, "its data cannot be read");
    if (!decryptBlock(buffer.data(), n))
        return fail(EngineError::Internal, "decryption failed");
    offset += n;
    length -= n;
    return EngineError::None;
}

EngineError EntryDecoder::inflateWhole(const ByteSource &source, uint64_t offset, uint64_t length, uint64_t size,
                                       EntryOutput &output)
{
    std::vector<uint8_t> in(length);
    if (!source.readAt(offset, in.data(), in.size()))
        return fail(EngineError::EntryTruncated, "its data cannot be read");
    if (!decryptBlock(in.data(), in.size()))
        return fail(EngineError::Internal, "decryption failed");
    // Exactly the declared size, so LIBDEFLATE_INSUFFICIENT_SPACE means that the data holds more.
    // Too little is no error to libdeflate when it can report the count, hence the later
    // comparison of produced with size.
    std::vector<uint8_t> out(size);
    LibdeflateDecompressor decompressor;
    if (!decompressor.d)
        return fail(EngineError::OutOfMemory, "out of memory");
    size_t produced = 0;
    const libdeflate_result r = libdeflate_deflate_decompress(decompressor.d, in.data(), in.size(), out.data(),
                                                              out.size(), &produced);
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE)
        return fail(EngineError::SizeMismatch, "its data inflates past its declared size");
    if (r != LIBDEFLATE_SUCCESS)
        return fail(EngineError::DataCorrupt, "its compressed data is damaged");
    if (produced != size)
        return fail(EngineError::SizeMismatch, "its data is shorter than its declared size");
    EngineError error = EngineError::None;
    // Already decoded as a whole, but handed out in blocks so that progress() can cancel between
    // them.
    for (size_t at = 0; at < out.size(); at += StreamBlock) {
        const size_t n = std::min<size_t>(StreamBlock, out.size() - at);
        if (!deliver(out.data() + at, n, output, error))
            return error;
    }
    return EngineError::None;
}

EngineError EntryDecoder::inflateStream(const ByteSource &source, uint64_t offset, uint64_t length, uint64_t size,
                                        EntryOutput &output)
{
    InflateStream stream;
    // The negative window size makes zlib expect raw deflate data, without a zlib header or
    // checksum, which is what a zip entry holds.
    if (inflateInit2(&stream.z, -MAX_WBITS) != Z_OK)
        return fail(EngineError::OutOfMemory, "out of memory");
    stream.ready = true;
    std::vector<uint8_t> in(StreamBlock);
    std::vector<uint8_t> out(StreamBlock);
    uint64_t produced = 0;
    EngineError error = EngineError::None;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.z.avail_in == 0) {
            size_t n = 0;
            if (const EngineError e = readPiece(source, offset, length, in, n); e != EngineError::None)
                return e;
            stream.z.next_in = in.data();
            stream.z.avail_in = static_cast<uInt>(n);
        }
        stream.z.next_out = out.data();
        stream.z.avail_out = static_cast<uInt>(out.size());
        status = inflate(&stream.z, Z_NO_FLUSH);
        // Z_BUF_ERROR is let through because it reports a lack of progress, not bad data; the test
        // at the end of the loop decides what it means.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return fail(EngineError::DataCorrupt, "its compressed data is damaged");
        const size_t n = out.size() - stream.z.avail_out;
        // Tested before deliver(), so no byte past the declared size is written.
        if (produced + n > size)
            return fail(EngineError::SizeMismatch, "its data inflates past its declared size");
        produced += n;
        if (n > 0 && !deliver(out.data(), n, output, error))
            return error;
        // The whole output buffer is free again in each round, so a lack of progress with input
        // still left would repeat for ever. With the input used up, the next round reads more or
        // fails in readPiece().
        if (status == Z_BUF_ERROR && stream.z.avail_in != 0)
            return fail(EngineError::DataCorrupt, "its compressed data is damaged");
    }
    if (produced != size)
        return fail(EngineError::SizeMismatch, "its data is shorter than its declared size");
    return EngineError::None;
}

} // namespace qvzip::engine
