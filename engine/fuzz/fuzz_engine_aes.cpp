// The WinZip AES reading path, fed archives that are right except where the
// input says: the input's first bytes choose the AE version, the strength,
// the real method, a stated size off by some bytes (down to less than salt,
// verifier and code together), and which of salt, verifier, data and code get
// a byte flipped; the rest is the entry's content, encrypted here with the
// right password. Then the outcome must follow: an intact entry tests good,
// a changed verifier is a wrong password, a changed code or data byte is
// damage, and nothing crashes or reads outside the input whatever the sizes.

#include "AesEncryptor.h"
#include "ArchiveExtractor.h"
#include "Deflater.h"
#include "MemorySource.h"
#include "ZipConstants.h"
#include "ZipRecords.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace qvzip::engine;
using namespace qvzip::engine::zip;

namespace {

const char *const Password = "password";

class RecordingObserver final : public ProgressObserver {
public:
    bool message(EngineError code, std::string_view) override
    {
        if (code != EngineError::None && first == EngineError::None)
            first = code;
        return true;
    }
    EngineError first = EngineError::None;
};

// Control bytes at the front of the input.
struct Plan {
    uint16_t aesVersion = 2;
    uint8_t strength = AesEncryptor::Strength;
    bool deflate = false;
    int sizeDelta = 0;  // added to the stated compressed size
    bool flipSalt = false;
    bool flipVerifier = false;
    bool flipData = false;
    bool flipCode = false;
    uint8_t salt[AesEncryptor::SaltSize] = {};
};

constexpr size_t PlanSize = 4 + AesEncryptor::SaltSize;

Plan readPlan(const uint8_t *p)
{
    Plan plan;
    // Mostly what the writer writes; now and then something else.
    plan.aesVersion = (p[0] & 0x80) ? uint16_t(p[0] & 3) : uint16_t(1 + (p[0] & 1));
    plan.strength = (p[1] & 0x80) ? uint8_t(p[1] & 7) : AesEncryptor::Strength;
    plan.deflate = (p[1] & 0x40) != 0;
    // -32 .. +31 bytes, most often 0.
    plan.sizeDelta = (p[2] & 0xc0) == 0xc0 ? int(p[2] & 0x3f) - 32 : 0;
    plan.flipSalt = (p[3] & 0x0f) == 1;
    plan.flipVerifier = (p[3] & 0x0f) == 2;
    plan.flipData = (p[3] & 0x0f) == 3;
    plan.flipCode = (p[3] & 0x0f) == 4;
    std::memcpy(plan.salt, p + 4, sizeof plan.salt);
    return plan;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < PlanSize)
        return 0;
    const Plan plan = readPlan(data);
    std::vector<uint8_t> content(data + PlanSize, data + size);

    std::vector<uint8_t> body = content;
    uint16_t method = MethodStored;
    if (plan.deflate && !content.empty()) {
        PieceBuffer deflated;
        if (Deflater::compress(content.data(), content.size(), 6, deflated)) {
            body.assign(deflated.data(), deflated.data() + deflated.size());
            method = MethodDeflated;
        }
    }
    AesEncryptor aes;
    if (!aes.start(Password, plan.salt) || !aes.encrypt(body.data(), body.size()))
        std::abort();
    uint8_t code[AesEncryptor::AuthCodeSize];
    aes.finish(code);
    std::vector<uint8_t> payload(aes.header(), aes.header() + AesEncryptor::HeaderSize);
    payload.insert(payload.end(), body.begin(), body.end());
    payload.insert(payload.end(), code, code + sizeof code);
    if (plan.flipSalt)
        payload[0] ^= 1;
    if (plan.flipVerifier)
        payload[AesEncryptor::SaltSize] ^= 1;
    const bool dataFlipped = plan.flipData && !body.empty();
    if (dataFlipped)
        payload[AesEncryptor::HeaderSize + body.size() / 2] ^= 0x10;
    if (plan.flipCode)
        payload[payload.size() - 1] ^= 1;

    EntryInfo e;
    e.name = "f";
    e.method = MethodAes;
    e.aesMethod = method;
    e.aesVersion = plan.aesVersion;
    e.aesStrength = plan.strength;
    e.isAes = e.isEncrypted = true;
    e.flags = FlagEncrypted;
    e.versionNeeded = 51;
    e.versionMadeBy = (HostUnix << 8) | 51;
    e.externalAttributes = 0100644u << 16;
    // AE-1 keeps the CRC, AE-2 has none.
    e.crc32 = plan.aesVersion == 1 ? libdeflate_crc32(0, content.data(), content.size()) : 0u;
    e.uncompressedSize = content.size();
    const int64_t stated = int64_t(payload.size()) + plan.sizeDelta;
    e.compressedSize = stated < 0 ? 0 : uint64_t(stated);
    ZipRecords::LocalLayout layout;
    std::vector<uint8_t> archive = ZipRecords::localHeader(e, false, false, layout);
    archive.insert(archive.end(), payload.begin(), payload.end());
    e.localHeaderOffset = 0;
    ZipRecords::appendAesExtra(e.centralExtra, e);
    const uint64_t centralOffset = archive.size();
    ZipRecords::appendCentralHeader(archive, e, false);
    ZipRecords::appendEnd(archive, 1, centralOffset, archive.size() - centralOffset, "");

    ArchiveExtractor extractor;
    if (extractor.open(std::make_unique<MemorySource>(archive.data(), archive.size())) != EngineError::None)
        return 0;
    RecordingObserver observer;
    ExtractOptions options;
    options.password = Password;
    options.testOnly = true;
    const ExtractResult result = extractor.extract(options, observer);

    // What must follow from an archive built right but for the plan.
    const bool standard = (plan.aesVersion == 1 || plan.aesVersion == 2) && plan.strength == AesEncryptor::Strength
        && plan.sizeDelta == 0;
    if (!standard)
        return 0;
    if (!plan.flipSalt && !plan.flipVerifier && !dataFlipped && !plan.flipCode) {
        if (result.failed != 0 || observer.first != EngineError::None)
            std::abort();  // an intact entry must test good
        return 0;
    }
    if (result.failed == 0)
        std::abort();  // every change must be noticed
    if (plan.flipCode && !plan.flipVerifier && !plan.flipSalt && observer.first != EngineError::AuthenticationFailed)
        std::abort();
    if (dataFlipped && observer.first == EngineError::WrongPassword)
        std::abort();  // damage is not a wrong password
    return 0;
}
