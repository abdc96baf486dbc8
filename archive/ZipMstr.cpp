#include "ZipMstr.h"

#include "BusyCursor.h"
#include "DialogService.h"
#include "EZipMaster.h"
#include "SystemServices.h"
#include "SharedRoutines.h"
#include "LibraryBinding.h"
#include "ZipDirReader.h"
#include "ZipFormat.h"
#include "ZipMessages.h"
#include "qvzip/EngineErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <algorithm>
#include <new>

namespace qvzip {

namespace {

// The window our message boxes belong to: the nearest widget among the owners.
QWidget *ownerWidgetOf(const QObject *component)
{
    // Starts at the parent, since the component itself is no widget. Null means no owner is one.
    for (QObject *o = component->parent(); o; o = o->parent()) {
        if (auto *w = qobject_cast<QWidget *>(o))
            return w;
    }
    return nullptr;
}

}  // namespace

LibraryFault LibraryFaultOf(int errCode)
{
    using engine::EngineError;
    switch (EngineError(errCode)) {
    case EngineError::WrongPassword:
    case EngineError::PasswordRequired:
        return LibraryFault::WrongPassword;
    case EngineError::AuthenticationFailed:
    case EngineError::CrcMismatch:
    case EngineError::DataCorrupt:
        return LibraryFault::Damaged;
    default:
        return LibraryFault::Other;
    }
}

// The component's side of the library callback: what the libraries report becomes
// its public state and its events.
class TZipMaster::LibraryReports final : public LibraryListener {
public:
    explicit LibraryReports(TZipMaster &zm) : m_zm(zm) {}

    void componentMessage(int id) override { m_zm.ShowComponentMessage(id); }

    void libraryProgress(ProgressType kind, const QString &text, qint64 number) override
    {
        if (kind == ByteTotal)
            m_zm.m_batchTotalSize = number;
        if (m_zm.OnProgress)
            m_zm.OnProgress(&m_zm, kind, text, number);
    }

    void libraryMessage(int32_t code, const QString &text) override
    {
        m_zm.m_lastMessage = text;
        if (code != 0) {
            m_zm.m_lastFullErrCode = code;
            m_zm.m_lastErrCode = code & 0xFF;
        }
        if (m_zm.OnMessage)
            m_zm.OnMessage(&m_zm, code, text);
    }

    bool libraryCancelRequested() const override { return m_zm.m_cancelRequested; }

private:
    TZipMaster &m_zm;
};

TZipMaster::TZipMaster(QObject *parent)
    : QObject(parent), m_libraryReports(std::make_unique<LibraryReports>(*this))
{
    LibraryBinding::track(this, m_libraryReports.get());
}

TZipMaster::~TZipMaster()
{
    LibraryBinding::untrack(this);
}

void TZipMaster::setZipFilename(const QString &name)
{
    m_zipFilename = name;
    List();
}

void TZipMaster::setPassword(const QString &password)
{
    m_password = password.left(255);
}

void TZipMaster::setDLLDirectory(const QString &dir)
{
    if (dir == m_dllDirectory)
        return;
    QString value = dir;
    // The length test keeps a lone "/" intact, while "/opt/lib/" becomes "/opt/lib".
    if (value.size() > 1 && (value.endsWith(QLatin1Char('/')) || value.endsWith(QDir::separator())))
        value.chop(1);
    m_dllDirectory = value;
}

void TZipMaster::ShowComponentMessage(int id, const QString &suffix)
{
    QString text = ZipMessageText(id);
    if (text.isNull())
        text = MissingZipMessageText(id);
    text += suffix;
    // Stored before the box and the handler, so a handler that reads LastMessage or LastErrCode
    // sees this message.
    m_lastMessage = text;
    m_lastErrCode = id;
    if (!m_unattended && dialogs().canShowMessageBoxes())
        dialogs().plainMessage(ownerWidgetOf(this), text);
    if (OnMessage) {
        try {
            OnMessage(this, 0, text);
        } catch (...) {
            // A handler's failure must not unwind through the component.
        }
    }
}

LibraryCall TZipMaster::libraryCall()
{
    return LibraryCall{
        .component = this,
        .listener = m_libraryReports.get(),
        .dllDirectory = m_dllDirectory,
        .trace = m_trace,
        .verbose = m_verbose,
        .unattended = m_unattended,
        .archive = m_zipFilename,
        .specs = m_fSpecArgs,
        .password = m_password,
    };
}

void TZipMaster::takeRun(const BatchOutcome &outcome)
{
    m_processedCount = outcome.processed;
    m_fSpecArgs.clear();
    m_cancelRequested = false;
}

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
    const BatchOutcome outcome = LibraryBinding::runAdd(AddJob{
        .call = libraryCall(),
        .tempDir = m_tempDir,
        .options = m_addOptions,
        .compLevel = m_addCompLevel,
        .encryption = m_addEncryption,
    });
    if (outcome.status == BatchOutcome::Status::Gone)
        return;
    const bool ran = outcome.status == BatchOutcome::Status::Ran;
    if (ran)
        takeRun(outcome);
    m_addBusy = false;
    if (ran && m_processedCount > 0)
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
    const BatchOutcome outcome = LibraryBinding::runExtract(ExtractJob{
        .call = libraryCall(),
        .destination = m_extrBaseDir,
        .options = m_extrOptions,
    });
    if (outcome.status == BatchOutcome::Status::Gone)
        return;
    if (outcome.status == BatchOutcome::Status::Ran)
        takeRun(outcome);
    m_extractBusy = false;
}

// Works as ShowComponentMessage does, but takes the finished text from the exception, which can
// also suppress the box through show(). OnMessage is called either way.
void TZipMaster::reportException(const EZipMaster &e)
{
    m_lastMessage = e.text();
    m_lastErrCode = e.id();
    if (!m_unattended && e.show() && dialogs().canShowMessageBoxes())
        dialogs().plainMessage(ownerWidgetOf(this), e.text());
    if (OnMessage) {
        try {
            OnMessage(this, 0, e.text());
        } catch (...) {
        }
    }
}

void TZipMaster::fireDirUpdate()
{
    if (OnDirUpdate) {
        try {
            OnDirUpdate(this);
        } catch (...) {
        }
    }
}

// Runs before anything is read, so a List that stops early does not leave the previous archive's
// entries or offsets behind.
void TZipMaster::clearListState()
{
    m_entries.clear();
    m_realFileSize = 0;
    m_centralDirOffset = 0;
    m_dataStartOffset = 0;
    m_archiveComment.clear();
    m_multiDisk = false;
    m_zip64 = false;
    m_offsetMismatch = false;
    m_logicalEnd = 0;
    m_endRecordPos = 0;
}

void TZipMaster::List()
{
    clearListState();
    const QFileInfo info(m_zipFilename);
    // A missing archive is no error here: the list stays empty and no message is given.
    if (m_zipFilename.isEmpty() || !info.exists()) {
        fireDirUpdate();
        return;
    }
    {
        // The inner block closes the file before OnDirUpdate runs, so its handler finds the
        // archive no longer held open.
        BusyCursor busy;
        QFile file(m_zipFilename);
        try {
            const QString folder = WithTrailingBackslash(info.absolutePath());
            m_volumeLabel.clear();
            if (!VolumeReadable(folder))
                throw EZipMaster(ZipMsg::DriveNotDefined, folder);
            // A folder opens on this platform, but it is no archive.
            if (info.isDir() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                throw EZipMaster(ZipMsg::InputFileMissing);

            ZipDirReader reader(file);
            const ZipEndRecord end = reader.findEndRecord([this](int id) { ShowComponentMessage(id); });
            m_realFileSize = end.realFileSize;
            m_logicalEnd = end.logicalEnd;
            m_endRecordPos = end.position;
            m_zip64 = end.zip64;
            // The end record has no host-system byte, version or flags of its own, so fixed values
            // stand in for them.
            m_archiveComment = ZipDirReader::decodeText(end.comment, 3, 0, 0, cpNone);
            m_diskNumber = int(end.diskNumber);
            m_multiDisk = end.diskNumber > 0;

            // On a single disk the start is counted back from the directory's end: an end at 1000
            // and a size of 200 give 800, even if a prepended stub leaves 300 stored. When the
            // directory began on another disk, that sum means nothing here and the stored offset
            // is used.
            const qint64 start = end.centralDirDisk == end.diskNumber ? end.computedDirectoryStart()
                                                                       : qint64(end.storedCentralDirOffset);
            m_centralDirOffset = start;
            // An upper bound that the entries below pull down to the smallest local header offset:
            // offsets 740 and 500 leave 500. A file that is just a bare end record has no prefix,
            // hence 0.
            m_dataStartOffset = m_logicalEnd == ZipDirReader::kEndRecordSize ? 0 : m_logicalEnd;
            m_offsetMismatch = false;
            // A negative start is tested first, as the cast would turn it into a huge number. The
            // mismatch is a warning, and reading goes on from the chosen start.
            if (start < 0 || end.storedCentralDirOffset != quint64(start)) {
                m_offsetMismatch = true;
                ShowComponentMessage(ZipMsg::DirectoryOffsetMismatch);
            }
            // Room for every entry at once: the count comes from the file, so no more is
            // taken than the directory's bytes (and the file's) can hold.
            const quint64 room = std::min<quint64>({end.totalEntries, end.centralDirSize / zipformat::CentralHeaderSize,
                                                    quint64(m_realFileSize) / zipformat::CentralHeaderSize});
            m_entries.reserve(qsizetype(room));
            // Entries are appended as they arrive, so those read before a damaged header stay in
            // the list.
            reader.readDirectory(start, end.totalEntries, m_codePage, [this](ZipDirEntry &&entry, bool complete) {
                m_lastHostSystem = entry.HostSystem;
                m_lastMadeByVersion = entry.MadeByVersion;
                // Taken before the move, after which the entry's contents can't be relied on.
                const qint64 offset = entry.LocalHeaderOffset64;
                m_entries.append(std::move(entry));
                // Compared unsigned, so a negative offset counts as huge and can't lower the
                // start. An incomplete entry is listed but has no say in it.
                if (complete && quint64(offset) < quint64(m_dataStartOffset))
                    m_dataStartOffset = offset;
            });
            m_diskNumber = int(end.diskNumber);
        } catch (const EZipMaster &e) {
            reportException(e);
        } catch (const std::bad_alloc &) {
            ShowComponentMessage(ZipMsg::OutOfMemory);
        } catch (...) {
            ShowComponentMessage(ZipMsg::ListUnknownError);
        }
    }
    fireDirUpdate();
}

}  // namespace qvzip
