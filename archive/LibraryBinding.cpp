#include "LibraryBinding.h"

#include "SharedRoutines.h"
#include "SystemServices.h"
#include "ZipMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLibrary>
#include <QPointer>
#include <QWindow>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qvzip {

namespace {

// What the callback knows of a component: whom to tell, and the batch it is running
// (the innermost, when a handler runs another one).
struct Registration {
    QObject *component = nullptr;
    LibraryListener *listener = nullptr;
    BatchOutcome *batch = nullptr;
};

QHash<const void *, Registration> &liveComponents()
{
    static QHash<const void *, Registration> components;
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

    bool load(const LibraryCall &call, const LibraryNames &names)
    {
        m_key = libraryPath(call.dllDirectory, QString::fromLatin1(names.fileName));
        m_library.setFileName(m_key);
        if (!m_library.load()) {
            call.listener->componentMessage(names.notFoundId);
            return false;
        }
        m_counted = true;
        ++activeLoads()[m_key];
        if (call.trace)
            call.listener->componentMessage(names.loadedId);
        m_exec = reinterpret_cast<void *>(m_library.resolve(names.execName));
        m_version = reinterpret_cast<void *>(m_library.resolve(names.versionName));
        if (!m_exec)
            call.listener->componentMessage(names.noExecId);
        if (!m_version)
            call.listener->componentMessage(names.noVersionId);
        if (!m_exec || !m_version) {
            unload();
            return false;
        }
        return true;
    }

    // Gives up this object's share. With two operations on one file, the first call takes the
    // count from 2 to 1 and leaves the library mapped; the second takes it to 0 and unmaps it.
    // m_counted turns a repeated call into a no-op, as when load has failed and the destructor
    // follows.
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
            // A candidate that is not an existing file falls through to the program's folder. That
            // path is not tested here, so a library missing there too surfaces as a failed load.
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

    // The pointer stays valid as the vector grows: a reallocation moves the QByteArray objects,
    // while the characters stay in their own heap buffers.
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
        // bytes[length] is the first byte cut off; a continuation byte there means the cut lies
        // inside a character. With 79 ASCII letters and one é there are 81 bytes: length starts at
        // 80, byte 80 is a continuation, so it drops to 79, where the lead byte of é ends the
        // loop.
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

uintptr_t ownerWindow(const LibraryCall &call)
{
    if (call.unattended || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    if (QWindow *window = QGuiApplication::focusWindow())
        return uintptr_t(window->winId());
    return 0;
}

// The old records hold the specifications in a fixed array, so a longer list would be written past
// its end. run catches the exception and reports the operation as aborted.
void checkOldLayoutCapacity(qsizetype specCount)
{
    if (specCount > QVZIP_OLD_LAYOUT_SPEC_SLOTS)
        throw std::length_error("too many file specifications for this library version");
}

void fillAddHead(AddRequestHead &head, const AddJob &job, RequestTexts &texts)
{
    const LibraryCall &call = job.call;
    const AddOpts o = job.options;
    head.OwnerWindow = ownerWindow(call);
    head.Caller = call.component;
    head.Callback = &LibraryBinding::callback;
    head.Trace = flag(call.trace);
    head.Password = texts.password(call.password);
    head.Encrypt = flag(o.testFlag(AddEncrypt));
    head.HiddenFiles = flag(o.testFlag(AddHiddenFiles));
    head.NoDirEntries = flag(!o.testFlag(AddSeparateDirs));
    head.Verbose = flag(call.verbose || call.trace);
    head.Level = job.compLevel;
    head.JunkDirNames = flag(!o.testFlag(AddDirNames));
    head.Recurse = int16_t(flag(o.testFlag(AddRecurseDirs)));
    head.ForceDOS = flag(o.testFlag(AddForceDOS));
    head.Move = flag(o.testFlag(AddMove));
    head.Update = flag(o.testFlag(AddUpdate));
    head.Freshen = flag(o.testFlag(AddFreshen) && !o.testFlag(AddUpdate));
    head.ZipTime = flag(o.testFlag(AddZipTime));
    head.SpecCount = int32_t(call.specs.size());
    head.ArchiveName = texts.keep(QFile::encodeName(call.archive));
}

void fillExtractHead(ExtractRequestHead &head, const ExtractJob &job, RequestTexts &texts, const QString &archive)
{
    const LibraryCall &call = job.call;
    const ExtrOpts o = job.options;
    head.OwnerWindow = ownerWindow(call);
    head.Caller = call.component;
    head.Callback = &LibraryBinding::callback;
    head.Trace = flag(call.trace);
    head.Password = texts.password(call.password);
    head.Test = flag(o.testFlag(ExtrTest));
    head.Verbose = flag(call.verbose || call.trace);
    head.Update = flag(o.testFlag(ExtrUpdate));
    head.Freshen = flag(o.testFlag(ExtrFreshen) && !o.testFlag(ExtrUpdate));
    head.DirNames = flag(o.testFlag(ExtrDirNames));
    head.OverWrite = flag(o.testFlag(ExtrOverWrite));
    head.SpecCount = int32_t(call.specs.size());
    head.ArchiveName = texts.keep(QFile::encodeName(archive));
}

int32_t execAdd(const AddJob &job, const LoadedLibrary &lib)
{
    RequestTexts texts;
    const int32_t version = lib.version<GetZipDllVersionFn>()();
    const QStringList &specs = job.call.specs;
    if (version >= QVZIP_ADD_NEW_LAYOUT_VERSION) {
        auto request = std::make_unique<AddRequest>();
        qvzip_init_add_request(request.get());
        std::vector<AddFileSpecSlot> specSlots(size_t(specs.size()), AddFileSpecSlot{});
        fillAddHead(request->Head, job, texts);
        request->Encryption = job.encryption == AddEncryptionMethod::Aes256 ? QVZIP_ENCRYPTION_AES256
                                                                          : QVZIP_ENCRYPTION_ZIPCRYPTO;
        request->TempDir = job.tempDir.isEmpty() ? nullptr : texts.keep(QFile::encodeName(job.tempDir));
        for (qsizetype i = 0; i < specs.size(); ++i)
            specSlots[size_t(i)].Spec = texts.keep(QFile::encodeName(specs[i]));
        request->Specs = specSlots.empty() ? nullptr : specSlots.data();
        return lib.exec<ZipDllExecFn>()(request.get());
    }
    checkOldLayoutCapacity(specs.size());
    // The older layout has no field for the method: such a library would use ZipCrypto.
    if (job.options.testFlag(AddEncrypt) && job.encryption == AddEncryptionMethod::Aes256)
        throw std::invalid_argument("this library version cannot write AES-256");
    auto request = std::make_unique<AddRequestOld>();
    qvzip_init_add_request_old(request.get());
    fillAddHead(request->Head, job, texts);
    for (qsizetype i = 0; i < specs.size(); ++i)
        request->Specs[i] = texts.keep(QFile::encodeName(specs[i]));
    return lib.exec<ZipDllExecFn>()(request.get());
}

int32_t execExtract(const ExtractJob &job, const LoadedLibrary &lib, const QString &archive)
{
    RequestTexts texts;
    const int32_t version = lib.version<GetUnzDllVersionFn>()();
    const QStringList &specs = job.call.specs;
    if (version >= QVZIP_EXTRACT_NEW_LAYOUT_VERSION) {
        auto request = std::make_unique<ExtractRequest>();
        qvzip_init_extract_request(request.get());
        std::vector<ExtractFileSpecSlot> specSlots(size_t(specs.size()), ExtractFileSpecSlot{});
        fillExtractHead(request->Head, job, texts, archive);
        for (qsizetype i = 0; i < specs.size(); ++i)
            specSlots[size_t(i)].Spec = texts.keep(specs[i].toUtf8());
        request->Specs = specSlots.empty() ? nullptr : specSlots.data();
        return lib.exec<UnzDllExecFn>()(request.get());
    }
    checkOldLayoutCapacity(specs.size());
    auto request = std::make_unique<ExtractRequestOld>();
    qvzip_init_extract_request_old(request.get());
    fillExtractHead(request->Head, job, texts, archive);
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

// The batch a component runs, for its callbacks to count in; the one it ran before
// (a handler may start a batch inside another) is its own again afterwards.
class BatchScope {
public:
    BatchScope(QObject *component, BatchOutcome *batch) : m_component(component), m_alive(component)
    {
        if (Registration *r = registration())
            m_previous = std::exchange(r->batch, batch);
    }
    BatchScope(const BatchScope &) = delete;
    BatchScope &operator=(const BatchScope &) = delete;
    ~BatchScope()
    {
        // A component destroyed meanwhile is gone from the registry, and one created
        // since at its address is not ours to touch.
        if (!m_alive)
            return;
        if (Registration *r = registration())
            r->batch = m_previous;
    }

private:
    Registration *registration() const
    {
        auto &components = liveComponents();
        const auto it = components.find(m_component);
        return it == components.end() ? nullptr : &it.value();
    }

    const void *m_component;
    const QPointer<QObject> m_alive;
    BatchOutcome *m_previous = nullptr;
};

// Handlers run while a library works (message boxes and the callback pump the event
// loop) and may destroy the component; from then on nothing of it is touched.
template <typename Exec>
BatchOutcome runLibrary(const LibraryCall &call, const LibraryNames &names, ZipMsg::Id abortedId, Exec exec)
{
    BatchOutcome outcome;
    const BatchOutcome gone{.status = BatchOutcome::Status::Gone};
    const QPointer<QObject> alive(call.component);
    LoadedLibrary lib;
    const bool loaded = lib.load(call, names);
    if (!alive)
        return gone;
    if (!loaded)
        return outcome;
    bool failed = false;
    {
        const BatchScope scope(call.component, &outcome);
        try {
            const int32_t processed = exec(lib);
            if (!alive)
                return gone;
            outcome.processed = processed;
        } catch (...) {
            failed = true;
        }
    }
    if (!alive)
        return gone;
    if (failed)
        call.listener->componentMessage(abortedId);
    if (!alive)
        return gone;
    outcome.status = BatchOutcome::Status::Ran;
    return outcome;
}

}  // namespace

void LibraryBinding::track(QObject *component, LibraryListener *listener)
{
    liveComponents().insert(component, Registration{.component = component, .listener = listener});
}

void LibraryBinding::untrack(QObject *component)
{
    liveComponents().remove(component);
}

BatchOutcome LibraryBinding::runAdd(const AddJob &job)
{
    return runLibrary(job.call, kZipLib, ZipMsg::ZipLibAborted,
                      [&job](const LoadedLibrary &lib) { return execAdd(job, lib); });
}

BatchOutcome LibraryBinding::runExtract(const ExtractJob &job)
{
    return runLibrary(job.call, kUnzLib, ZipMsg::UnzLibAborted, [&job](const LoadedLibrary &lib) {
        // The archive is named absolutely: the current folder is about to change.
        const QString archive = QFileInfo(job.call.archive).absoluteFilePath();
        if (!job.destination.isEmpty() && FolderExists(job.destination))
            SetCurrentFolder(job.destination);
        return execExtract(job, lib, archive);
    });
}

int32_t LibraryBinding::callback(const LibCallbackInfo *info) noexcept
{
    if (!info)
        return 0;
    const auto found = liveComponents().constFind(info->Caller);
    if (found == liveComponents().constEnd())
        return -1;
    // Copied: handlers may add components, and the registry moves.
    const Registration registration = found.value();
    LibraryListener &listener = *registration.listener;
    const QPointer<QObject> alive(registration.component);
    try {
        const qint64 number = info->WideNumber != 0 ? info->WideNumber : qint64(info->Number);
        switch (info->Action) {
        case QVZIP_ACTION_FILE_START:
            listener.libraryProgress(FileStart, withNativeSeparators(callbackText(*info)), number);
            break;
        case QVZIP_ACTION_BYTES_DONE:
            listener.libraryProgress(BytesDone, QString(), number);
            break;
        case QVZIP_ACTION_BATCH_END:
            listener.libraryProgress(BatchEnd, QString(), 0);
            break;
        case QVZIP_ACTION_MESSAGE: {
            QString text = withNativeSeparators(callbackText(*info));
            while (!text.isEmpty() && text.back().unicode() <= ' ')
                text.chop(1);
            if (info->ErrorCode != 0 && registration.batch)
                ++registration.batch->problems;
            listener.libraryMessage(info->ErrorCode, text);
            break;
        }
        case QVZIP_ACTION_FILE_TOTAL:
            listener.libraryProgress(FileTotal, QString(), number);
            break;
        case QVZIP_ACTION_BYTE_TOTAL:
            listener.libraryProgress(ByteTotal, QString(), number);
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
    const bool cancel = listener.libraryCancelRequested();
    if (cancel && registration.batch)
        registration.batch->cancelled = true;
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    if (!alive)
        return -1;
    return cancel ? -1 : 0;
}

}  // namespace qvzip
