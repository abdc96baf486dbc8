#include "LibraryBinding.h"

#include "SharedRoutines.h"
#include "SystemServices.h"
#include "ZipMessages.h"
#include "ZipMstr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLibrary>
#include <QPointer>
#include <QSet>
#include <QWindow>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qvzip {

namespace {

QSet<TZipMaster *> &liveComponents()
{
    static QSet<TZipMaster *> components;
    return components;
}

constexpr int32_t flag(bool on) { return on ? QVZIP_TRUE : QVZIP_FALSE; }

// Operations in progress per library file. QLibrary::unload() unmaps a library even
// while another QLibrary object of the process still holds it, so a nested
// operation (run from a handler while the event loop is pumped) must not unload what
// the outer one is still executing.
QHash<QString, int> &activeLoads()
{
    static QHash<QString, int> loads;
    return loads;
}

struct LibraryNames {
    const char *fileName;
    const char *execName;
    const char *versionName;
    ZipMsg::Id loadedId, noExecId, noVersionId, notFoundId;
};
constexpr LibraryNames kZipLib{"libzipdll.so", "ZipDllExec", "GetZipDllVersion", ZipMsg::ZipLibLoaded,
                               ZipMsg::ZipLibNoExec, ZipMsg::ZipLibNoVersion, ZipMsg::ZipLibNotFound};
constexpr LibraryNames kUnzLib{"libunzdll.so", "UnzDllExec", "GetUnzDllVersion", ZipMsg::UnzLibLoaded,
                               ZipMsg::UnzLibNoExec, ZipMsg::UnzLibNoVersion, ZipMsg::UnzLibNotFound};

// One library, loaded for one operation and unloaded when this goes.
class LoadedLibrary {
public:
    LoadedLibrary() = default;
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;
    ~LoadedLibrary() { unload(); }

    bool load(TZipMaster &zm, const LibraryNames &names)
    {
        m_key = libraryPath(zm.DLLDirectory(), QString::fromLatin1(names.fileName));
        m_library.setFileName(m_key);
        if (!m_library.load()) {
            zm.ShowComponentMessage(names.notFoundId);
            return false;
        }
        m_counted = true;
        ++activeLoads()[m_key];
        if (zm.Trace())
            zm.ShowComponentMessage(names.loadedId);
        m_exec = reinterpret_cast<void *>(m_library.resolve(names.execName));
        m_version = reinterpret_cast<void *>(m_library.resolve(names.versionName));
        if (!m_exec)
            zm.ShowComponentMessage(names.noExecId);
        if (!m_version)
            zm.ShowComponentMessage(names.noVersionId);
        if (!m_exec || !m_version) {
            unload();
            return false;
        }
        return true;
    }

    void unload()
    {
        m_exec = m_version = nullptr;
        if (!m_counted)
            return;
        m_counted = false;
        auto &loads = activeLoads();
        if (--loads[m_key] > 0)
            return;
        loads.remove(m_key);
        m_library.unload();
    }

    template <typename Fn> Fn exec() const { return reinterpret_cast<Fn>(m_exec); }
    template <typename Fn> Fn version() const { return reinterpret_cast<Fn>(m_version); }

private:
    // DLLDirectory first, then the program's folder. Never a bare name, so neither
    // the current folder (Extract moves it into extraction folders) nor a library
    // search path decides which code runs; a relative DLLDirectory counts from the
    // program's folder for the same reason.
    static QString libraryPath(const QString &dllDirectory, const QString &fileName)
    {
        if (!dllDirectory.isEmpty()) {
            QString folder = dllDirectory;
            if (QDir::isRelativePath(folder))
                folder = ProgramFolder() + folder;
            const QString candidate = WithTrailingBackslash(folder) + fileName;
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
        return ProgramFolder() + fileName;
    }

    QString m_key;
    QLibrary m_library;
    bool m_counted = false;
    void *m_exec = nullptr;
    void *m_version = nullptr;
};

// The texts a request points to; they live until the request is done with and the
// password is wiped when they go.
class RequestTexts {
public:
    RequestTexts() = default;
    RequestTexts(const RequestTexts &) = delete;
    RequestTexts &operator=(const RequestTexts &) = delete;
    ~RequestTexts() { std::memset(m_password, 0, sizeof m_password); }

    const char *keep(const QByteArray &text)
    {
        m_texts.push_back(text);
        return m_texts.back().constData();
    }

    // At most the first 80 characters, in an 81-byte buffer; when their UTF-8 form is
    // longer than 80 bytes it ends at the last whole character that fits.
    const char *password(const QString &password)
    {
        QByteArray bytes = password.left(80).toUtf8();
        qsizetype length = std::min<qsizetype>(bytes.size(), 80);
        while (length > 0 && length < bytes.size() && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
            --length;
        std::memcpy(m_password, bytes.constData(), size_t(length));
        m_password[length] = 0;
        bytes.fill('\0');
        return m_password;
    }

private:
    std::vector<QByteArray> m_texts;  // std::vector: no copy-on-write sharing of the buffers
    char m_password[81] = {};
};

uintptr_t ownerWindow(const TZipMaster &zm)
{
    if (zm.Unattended() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    if (QWindow *window = QGuiApplication::focusWindow())
        return uintptr_t(window->winId());
    return 0;
}

void checkOldLayoutCapacity(qsizetype specCount)
{
    if (specCount > QVZIP_OLD_LAYOUT_SPEC_SLOTS)
        throw std::length_error("too many file specifications for this library version");
}

void fillAddHead(AddRequestHead &head, TZipMaster &zm, RequestTexts &texts, const QString &archive)
{
    const AddOpts o = zm.AddOptions();
    head.OwnerWindow = ownerWindow(zm);
    head.Caller = &zm;
    head.Callback = &LibraryBinding::callback;
    head.Trace = flag(zm.Trace());
    head.Password = texts.password(zm.Password());
    head.Encrypt = flag(o.testFlag(AddEncrypt));
    head.HiddenFiles = flag(o.testFlag(AddHiddenFiles));
    head.NoDirEntries = flag(!o.testFlag(AddSeparateDirs));
    head.Verbose = flag(zm.Verbose() || zm.Trace());
    head.Level = zm.AddCompLevel();
    head.JunkDirNames = flag(!o.testFlag(AddDirNames));
    head.Recurse = int16_t(flag(o.testFlag(AddRecurseDirs)));
    head.ForceDOS = flag(o.testFlag(AddForceDOS));
    head.Move = flag(o.testFlag(AddMove));
    head.Update = flag(o.testFlag(AddUpdate));
    head.Freshen = flag(o.testFlag(AddFreshen) && !o.testFlag(AddUpdate));
    head.ZipTime = flag(o.testFlag(AddZipTime));
    head.SpecCount = int32_t(zm.FSpecArgs().size());
    head.ArchiveName = texts.keep(QFile::encodeName(archive));
}

void fillExtractHead(ExtractRequestHead &head, TZipMaster &zm, RequestTexts &texts, const QString &archive)
{
    const ExtrOpts o = zm.ExtrOptions();
    head.OwnerWindow = ownerWindow(zm);
    head.Caller = &zm;
    head.Callback = &LibraryBinding::callback;
    head.Trace = flag(zm.Trace());
    head.Password = texts.password(zm.Password());
    head.Test = flag(o.testFlag(ExtrTest));
    head.Verbose = flag(zm.Verbose() || zm.Trace());
    head.Update = flag(o.testFlag(ExtrUpdate));
    head.Freshen = flag(o.testFlag(ExtrFreshen) && !o.testFlag(ExtrUpdate));
    head.DirNames = flag(o.testFlag(ExtrDirNames));
    head.OverWrite = flag(o.testFlag(ExtrOverWrite));
    head.SpecCount = int32_t(zm.FSpecArgs().size());
    head.ArchiveName = texts.keep(QFile::encodeName(archive));
}

int32_t execAdd(TZipMaster &zm, const LoadedLibrary &lib, const QString &archive)
{
    RequestTexts texts;
    const int32_t version = lib.version<GetZipDllVersionFn>()();
    const QStringList &specs = zm.FSpecArgs();
    if (version >= QVZIP_ADD_NEW_LAYOUT_VERSION) {
        auto request = std::make_unique<AddRequest>();
        qvzip_init_add_request(request.get());
        std::vector<AddFileSpecSlot> specSlots(size_t(specs.size()), AddFileSpecSlot{});
        fillAddHead(request->Head, zm, texts, archive);
        request->Encryption = zm.AddEncryption() == AddEncryptionMethod::Aes256 ? QVZIP_ENCRYPTION_AES256
                                                                                : QVZIP_ENCRYPTION_ZIPCRYPTO;
        request->TempDir = zm.TempDir().isEmpty() ? nullptr : texts.keep(QFile::encodeName(zm.TempDir()));
        for (qsizetype i = 0; i < specs.size(); ++i)
            specSlots[size_t(i)].Spec = texts.keep(QFile::encodeName(specs[i]));
        request->Specs = specSlots.empty() ? nullptr : specSlots.data();
        return lib.exec<ZipDllExecFn>()(request.get());
    }
    checkOldLayoutCapacity(specs.size());
    // The older layout has no field for the method: such a library would use ZipCrypto.
    if (zm.AddOptions().testFlag(AddEncrypt) && zm.AddEncryption() == AddEncryptionMethod::Aes256)
        throw std::invalid_argument("this library version cannot write AES-256");
    auto request = std::make_unique<AddRequestOld>();
    qvzip_init_add_request_old(request.get());
    fillAddHead(request->Head, zm, texts, archive);
    for (qsizetype i = 0; i < specs.size(); ++i)
        request->Specs[i] = texts.keep(QFile::encodeName(specs[i]));
    return lib.exec<ZipDllExecFn>()(request.get());
}

int32_t execExtract(TZipMaster &zm, const LoadedLibrary &lib, const QString &archive)
{
    RequestTexts texts;
    const int32_t version = lib.version<GetUnzDllVersionFn>()();
    const QStringList &specs = zm.FSpecArgs();
    if (version >= QVZIP_EXTRACT_NEW_LAYOUT_VERSION) {
        auto request = std::make_unique<ExtractRequest>();
        qvzip_init_extract_request(request.get());
        std::vector<ExtractFileSpecSlot> specSlots(size_t(specs.size()), ExtractFileSpecSlot{});
        fillExtractHead(request->Head, zm, texts, archive);
        for (qsizetype i = 0; i < specs.size(); ++i)
            specSlots[size_t(i)].Spec = texts.keep(specs[i].toUtf8());
        request->Specs = specSlots.empty() ? nullptr : specSlots.data();
        return lib.exec<UnzDllExecFn>()(request.get());
    }
    checkOldLayoutCapacity(specs.size());
    auto request = std::make_unique<ExtractRequestOld>();
    qvzip_init_extract_request_old(request.get());
    fillExtractHead(request->Head, zm, texts, archive);
    for (qsizetype i = 0; i < specs.size(); ++i)
        request->Specs[i] = texts.keep(specs[i].toUtf8());
    return lib.exec<UnzDllExecFn>()(request.get());
}

QString callbackText(const LibCallbackInfo &info)
{
    const char *text = info.Text;
    const size_t length = strnlen(text, QVZIP_CALLBACK_TEXT_SIZE);
    return QString::fromUtf8(text, qsizetype(length));
}

QString withNativeSeparators(QString text)
{
    const QChar separator = QDir::separator();
    if (separator != QLatin1Char('/'))
        text.replace(QLatin1Char('/'), separator);
    return text;
}

}  // namespace

void LibraryBinding::track(TZipMaster *component)
{
    liveComponents().insert(component);
}

void LibraryBinding::untrack(TZipMaster *component)
{
    liveComponents().remove(component);
}

// Handlers run while a library works (the callback pumps the event loop) and may
// destroy the component; from then on nothing of it is touched.
LibraryBinding::Outcome LibraryBinding::runAdd(TZipMaster &zm)
{
    return run(zm, Operation::Add);
}

LibraryBinding::Outcome LibraryBinding::runExtract(TZipMaster &zm)
{
    return run(zm, Operation::Extract);
}

LibraryBinding::Outcome LibraryBinding::run(TZipMaster &zm, Operation operation)
{
    const bool adding = operation == Operation::Add;
    const QPointer<TZipMaster> alive(&zm);
    LoadedLibrary lib;
    const bool loaded = lib.load(zm, adding ? kZipLib : kUnzLib);
    if (!alive)
        return Outcome::Gone;
    if (!loaded)
        return Outcome::NotLoaded;
    bool failed = false;
    try {
        int32_t processed = 0;
        if (adding) {
            processed = execAdd(zm, lib, zm.m_zipFilename);
        } else {
            // The archive is named absolutely: the current folder is about to change.
            const QString archive = QFileInfo(zm.m_zipFilename).absoluteFilePath();
            if (!zm.m_extrBaseDir.isEmpty() && FolderExists(zm.m_extrBaseDir))
                SetCurrentFolder(zm.m_extrBaseDir);
            processed = execExtract(zm, lib, archive);
        }
        if (!alive)
            return Outcome::Gone;
        zm.m_processedCount = processed;
    } catch (...) {
        failed = true;
    }
    if (!alive)
        return Outcome::Gone;
    if (failed)
        zm.ShowComponentMessage(adding ? ZipMsg::ZipLibAborted : ZipMsg::UnzLibAborted);
    if (!alive)
        return Outcome::Gone;
    zm.m_fSpecArgs.clear();
    return Outcome::Ran;
}

int32_t LibraryBinding::callback(const LibCallbackInfo *info) noexcept
{
    if (!info)
        return 0;
    auto *zm = static_cast<TZipMaster *>(info->Caller);
    if (!liveComponents().contains(zm))
        return -1;
    const QPointer<TZipMaster> alive(zm);
    try {
        const qint64 number = info->WideNumber != 0 ? info->WideNumber : qint64(info->Number);
        switch (info->Action) {
        case QVZIP_ACTION_FILE_START:
            if (zm->OnProgress)
                zm->OnProgress(zm, FileStart, withNativeSeparators(callbackText(*info)), number);
            break;
        case QVZIP_ACTION_BYTES_DONE:
            if (zm->OnProgress)
                zm->OnProgress(zm, BytesDone, QString(), number);
            break;
        case QVZIP_ACTION_BATCH_END:
            if (zm->OnProgress)
                zm->OnProgress(zm, BatchEnd, QString(), 0);
            break;
        case QVZIP_ACTION_MESSAGE: {
            QString text = withNativeSeparators(callbackText(*info));
            while (!text.isEmpty() && text.back().unicode() <= ' ')
                text.chop(1);
            zm->m_lastMessage = text;
            if (info->ErrorCode != 0) {
                zm->m_lastFullErrCode = info->ErrorCode;
                zm->m_lastErrCode = info->ErrorCode & 0xFF;
            }
            if (zm->OnMessage)
                zm->OnMessage(zm, info->ErrorCode, text);
            break;
        }
        case QVZIP_ACTION_FILE_TOTAL:
            if (zm->OnProgress)
                zm->OnProgress(zm, FileTotal, QString(), number);
            break;
        case QVZIP_ACTION_BYTE_TOTAL:
            zm->m_batchTotalSize = number;
            if (zm->OnProgress)
                zm->OnProgress(zm, ByteTotal, QString(), number);
            break;
        default:
            break;
        }
    } catch (...) {
        // A handler that fails stops the batch rather than unwinding into the library.
        return -1;
    }
    if (!alive)
        return -1;
    const bool cancel = zm->m_cancelRequested;
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    if (!alive)
        return -1;
    return cancel ? -1 : 0;
}

}  // namespace qvzip

// ---- TZipMaster's library operations ---------------------------------------------

namespace qvzip {

void TZipMaster::Add()
{
    m_processedCount = 0;
    if (m_fSpecArgs.isEmpty()) {
        ShowComponentMessage(ZipMsg::NoFilesToZip);
        return;
    }
    if (m_zipFilename.isEmpty()) {
        ShowComponentMessage(ZipMsg::NoZipFile);
        return;
    }
    if (m_addBusy)
        return;
    m_cancelRequested = false;
    m_addBusy = true;
    if (QFileInfo(m_zipFilename).suffix().toUpper() == QLatin1String("EXE") && m_dataStartOffset == 0 &&
        !QFileInfo::exists(m_zipFilename))
        makeSelfExtracting(true);
    const auto outcome = LibraryBinding::runAdd(*this);
    if (outcome == LibraryBinding::Outcome::Gone)
        return;
    if (outcome == LibraryBinding::Outcome::Ran)
        m_cancelRequested = false;
    m_addBusy = false;
    if (outcome == LibraryBinding::Outcome::Ran && m_processedCount > 0)
        List();
}

void TZipMaster::Extract()
{
    m_processedCount = 0;
    if (m_zipFilename.isEmpty() || !QFileInfo(m_zipFilename).isFile()) {
        ShowComponentMessage(ZipMsg::NoZipFile);
        return;
    }
    if (m_extractBusy)
        return;
    m_cancelRequested = false;
    m_extractBusy = true;
    const auto outcome = LibraryBinding::runExtract(*this);
    if (outcome == LibraryBinding::Outcome::Gone)
        return;
    if (outcome == LibraryBinding::Outcome::Ran)
        m_cancelRequested = false;
    m_extractBusy = false;
}

}  // namespace qvzip
