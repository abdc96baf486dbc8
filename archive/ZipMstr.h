#pragma once

#include "ZipDirEntry.h"
#include "ZipMessages.h"

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QIODevice;

namespace qvzip {

// Option sets. A member's position in its enum is its bit number in the set.
enum AddOptsEnum : unsigned {
    AddDirNames = 1u << 0,
    AddRecurseDirs = 1u << 1,
    AddMove = 1u << 2,
    AddFreshen = 1u << 3,
    AddUpdate = 1u << 4,
    AddZipTime = 1u << 5,
    AddForceDOS = 1u << 6,
    AddHiddenFiles = 1u << 7,
    AddEncrypt = 1u << 8,
    AddSeparateDirs = 1u << 9,
    AddDiskSpan = 1u << 10,       // not supported: no operation uses it
    AddDiskSpanErase = 1u << 11,  // not supported: no operation uses it
};
Q_DECLARE_FLAGS(AddOpts, AddOptsEnum)

enum ExtrOptsEnum : unsigned {
    ExtrDirNames = 1u << 0,
    ExtrOverWrite = 1u << 1,
    ExtrFreshen = 1u << 2,
    ExtrUpdate = 1u << 3,
    ExtrTest = 1u << 4,
};
Q_DECLARE_FLAGS(ExtrOpts, ExtrOptsEnum)

enum SFXOptsEnum : unsigned {
    SFXAskCmdLine = 1u << 0,
    SFXAskFiles = 1u << 1,
    SFXAutoRun = 1u << 2,
    SFXHideOverWriteBox = 1u << 3,
    SFXCheckSize = 1u << 4,
};
Q_DECLARE_FLAGS(SFXOpts, SFXOptsEnum)

// How AddEncrypt protects the files it adds: the traditional zip encryption,
// which every zip tool reads but which is weak, or WinZip AES-256. A library
// that takes only the older request layout cannot write AES-256: adding then
// fails instead of protecting the files the weak way.
enum class AddEncryptionMethod { ZipCrypto = 0, Aes256 = 1 };

enum OvrOpts { OvrConfirm = 0, OvrAlways = 1, OvrNever = 2 };
enum CodePageOpts { cpAuto = 0, cpNone = 1, cpOEM = 2 };
enum DeleteOpts { htdFinal = 0, htdAllowUndo = 1 };
enum ProgressType { FileStart = 0, BytesDone = 1, BatchEnd = 2, FileTotal = 3, ByteTotal = 4 };

// What MakeSelfExtracting answers. The values are fixed: callers may keep them as ints.
enum SfxResult : int {
    SfxOk = 0,
    SfxCreateFailed = -1,  // the output file could not be created
    SfxCopyFailed = -2,    // a read or write failed while copying (a full disk, say)
    SfxReadFailed = -3,    // the stub could not be opened, or the archive not read
    SfxRefused = -9,       // a precondition failed (told as a message), or the output has the wrong size
};

// What the code of a library's message (OnMessage's ErrCode) says about the entry
// the message is about, for a caller that tries a password on it.
enum class LibraryFault {
    Other,          // no problem (0), or one that is not about the password or the data
    WrongPassword,  // the password does not open the entry, or none was given for it
    // The data fails its CRC or authentication check, or does not decode: damaged,
    // or opened by a wrong password that passed the password's own short check.
    Damaged,
};
LibraryFault LibraryFaultOf(int errCode);

class EZipMaster;
struct LibraryCall;
struct BatchOutcome;

// The archive component. It knows one archive at a time (ZipFilename), keeps its
// directory in Entries, adds files through libzipdll.so, extracts through
// libunzdll.so and converts a finished archive into a self-extracting program.
// Everything runs on the calling (user-interface) thread; during Add and Extract the
// library's callback pumps the event loop once per report, so handlers may run
// nested inside those calls. No operation throws: problems become numbered messages
// (message box unless Unattended, then OnMessage with code 0).
class TZipMaster : public QObject {
    Q_OBJECT
public:
    explicit TZipMaster(QObject *parent = nullptr);
    ~TZipMaster() override;
    TZipMaster(const TZipMaster &) = delete;
    TZipMaster &operator=(const TZipMaster &) = delete;

    // ---- Properties -------------------------------------------------------------
    const QString &ZipFilename() const { return m_zipFilename; }
    void setZipFilename(const QString &name);  // stores the name and runs List, every time

    const QStringList &FSpecArgs() const { return m_fSpecArgs; }
    void setFSpecArgs(const QStringList &specs) { m_fSpecArgs = specs; }
    QStringList &FSpecArgsRef() { return m_fSpecArgs; }  // for appending line by line

    const QString &ExtrBaseDir() const { return m_extrBaseDir; }
    void setExtrBaseDir(const QString &dir) { m_extrBaseDir = dir; }
    ExtrOpts ExtrOptions() const { return m_extrOptions; }
    void setExtrOptions(ExtrOpts options) { m_extrOptions = options; }
    AddOpts AddOptions() const { return m_addOptions; }
    void setAddOptions(AddOpts options) { m_addOptions = options; }
    int AddCompLevel() const { return m_addCompLevel; }
    void setAddCompLevel(int level) { m_addCompLevel = level; }
    const QString &Password() const { return m_password; }
    void setPassword(const QString &password);  // kept to its first 255 characters
    AddEncryptionMethod AddEncryption() const { return m_addEncryption; }
    void setAddEncryption(AddEncryptionMethod method) { m_addEncryption = method; }

    const QString &SFXPath() const { return m_sfxPath; }
    void setSFXPath(const QString &path) { m_sfxPath = path; }
    const QString &SFXCaption() const { return m_sfxCaption; }
    void setSFXCaption(const QString &caption) { m_sfxCaption = caption; }
    const QString &SFXDefaultDir() const { return m_sfxDefaultDir; }
    void setSFXDefaultDir(const QString &dir) { m_sfxDefaultDir = dir; }
    const QString &SFXCommandLine() const { return m_sfxCommandLine; }
    void setSFXCommandLine(const QString &commandLine) { m_sfxCommandLine = commandLine; }
    OvrOpts SFXOverWriteMode() const { return m_sfxOverWriteMode; }
    void setSFXOverWriteMode(OvrOpts mode) { m_sfxOverWriteMode = mode; }
    SFXOpts SFXOptions() const { return m_sfxOptions; }
    void setSFXOptions(SFXOpts options) { m_sfxOptions = options; }

    const QString &DLLDirectory() const { return m_dllDirectory; }
    void setDLLDirectory(const QString &dir);  // a changed value loses one trailing separator
    const QString &TempDir() const { return m_tempDir; }
    void setTempDir(const QString &dir) { m_tempDir = dir; }
    bool Unattended() const { return m_unattended; }
    void setUnattended(bool unattended) { m_unattended = unattended; }
    bool Verbose() const { return m_verbose; }
    void setVerbose(bool verbose) { m_verbose = verbose; }
    bool Trace() const { return m_trace; }
    void setTrace(bool trace) { m_trace = trace; }
    DeleteOpts HowToDelete() const { return m_howToDelete; }
    void setHowToDelete(DeleteOpts how) { m_howToDelete = how; }
    CodePageOpts CodePage() const { return m_codePage; }
    void setCodePage(CodePageOpts codePage) { m_codePage = codePage; }
    QString VersionInfo() const { return QStringLiteral("1.52 M"); }  // read-only

    // ---- Events (sender first; each fires only when assigned) -------------------
    // FileSize is 64-bit: a file or a batch may pass 2 GiB.
    std::function<void(TZipMaster *Sender, ProgressType ProgrType, const QString &Filename, qint64 FileSize)>
        OnProgress;
    std::function<void(TZipMaster *Sender, int ErrCode, const QString &Message)> OnMessage;
    std::function<void(TZipMaster *Sender)> OnDirUpdate;

    // ---- Public state -------------------------------------------------------------
    const QList<ZipDirEntry> &Entries() const { return m_entries; }
    int EntryCount() const { return int(m_entries.size()); }
    int ProcessedCount() const { return m_processedCount; }
    bool CancelRequested() const { return m_cancelRequested; }
    void setCancelRequested(bool cancel) { m_cancelRequested = cancel; }
    int LastErrCode() const { return m_lastErrCode; }  // a ZipMsg id, or a library's low 8 bits
    int LastFullErrCode() const { return m_lastFullErrCode; }
    const QString &LastMessage() const { return m_lastMessage; }
    qint64 BatchTotalSize() const { return m_batchTotalSize; }
    const QString &ArchiveComment() const { return m_archiveComment; }

    // What the last List found out about the archive's layout.
    qint64 DataStartOffset() const { return m_dataStartOffset; }  // size of any prefix (stub)
    qint64 CentralDirOffset() const { return m_centralDirOffset; }  // computed directory start
    bool OffsetMismatch() const { return m_offsetMismatch; }  // stored start differs from computed
    qint64 RealFileSize() const { return m_realFileSize; }
    qint64 LogicalEnd() const { return m_logicalEnd; }     // just after the end record's comment
    bool IsMultiDisk() const { return m_multiDisk; }
    bool IsZip64() const { return m_zip64; }

    // True while Add or Extract runs (their callbacks pump the event loop).
    bool isBusy() const { return m_addBusy || m_extractBusy; }

    // ---- Operations ---------------------------------------------------------------
    void List();
    void Add();
    void Extract();
    SfxResult MakeSelfExtracting();

    // Reports a component message: the text of `id` (a ZipMsg id; any other number
    // gets the missing-text notice) with `suffix`, stored in LastMessage/LastErrCode,
    // shown unless Unattended or no box can be shown, then passed to OnMessage with
    // code 0.
    void ShowComponentMessage(int id, const QString &suffix = {});

private:
    // Takes in what a running library reports (LibraryBinding.h).
    class LibraryReports;

    // Who asks and what every library run is told, from the properties.
    LibraryCall libraryCall();
    // After a library ran: its answer kept, the specifications used up.
    void takeRun(const BatchOutcome &outcome);
    void reportException(const EZipMaster &e);
    void fireDirUpdate();
    void clearListState();
    // Self-extracting conversion; createNew makes an empty self-extractor from ZipFilename.
    SfxResult makeSelfExtracting(bool createNew);
    QString findStub();
    int writeSelfExtractor(const QString &stubPath, const QString &outPath, const QByteArray &block, bool createNew);
    // Copies the current archive behind the stub and block, its offsets moved up by
    // `shift`; `archiveSize` is the part of the file that belongs to the archive.
    int copyArchive(QIODevice &out, qint64 shift, qint64 *archiveSize);
    // Into the desktop's trash (htdAllowUndo) or deleted for good; false when the file is
    // still there.
    [[nodiscard]] bool shellDelete(const QString &path) const;

    QString m_zipFilename;
    QStringList m_fSpecArgs;
    QString m_extrBaseDir;
    ExtrOpts m_extrOptions;
    AddOpts m_addOptions;
    int m_addCompLevel = 9;
    QString m_password;
    AddEncryptionMethod m_addEncryption = AddEncryptionMethod::ZipCrypto;
    QString m_sfxPath = QStringLiteral("ZipSFX.bin");
    QString m_sfxCaption = QStringLiteral("Self-extracting Archive");
    QString m_sfxDefaultDir;
    QString m_sfxCommandLine;
    OvrOpts m_sfxOverWriteMode = OvrConfirm;
    SFXOpts m_sfxOptions = SFXCheckSize;
    QString m_dllDirectory;
    QString m_tempDir;
    bool m_unattended = false;
    bool m_verbose = false;
    bool m_trace = false;
    DeleteOpts m_howToDelete = htdAllowUndo;
    CodePageOpts m_codePage = cpAuto;

    QList<ZipDirEntry> m_entries;
    int m_processedCount = 0;
    bool m_cancelRequested = false;
    int m_lastErrCode = 0;
    int m_lastFullErrCode = 0;
    QString m_lastMessage;
    qint64 m_batchTotalSize = 0;
    QString m_archiveComment;

    qint64 m_dataStartOffset = 0;
    qint64 m_centralDirOffset = 0;
    bool m_offsetMismatch = false;
    qint64 m_realFileSize = 0;
    qint64 m_logicalEnd = 0;
    qint64 m_endRecordPos = 0;
    int m_diskNumber = 0;
    bool m_multiDisk = false;
    bool m_zip64 = false;
    QString m_volumeLabel;
    quint8 m_lastHostSystem = 0;
    quint8 m_lastMadeByVersion = 0;

    bool m_addBusy = false;
    bool m_extractBusy = false;

    std::unique_ptr<LibraryReports> m_libraryReports;
};

}  // namespace qvzip

Q_DECLARE_OPERATORS_FOR_FLAGS(qvzip::AddOpts)
Q_DECLARE_OPERATORS_FOR_FLAGS(qvzip::ExtrOpts)
Q_DECLARE_OPERATORS_FOR_FLAGS(qvzip::SFXOpts)
