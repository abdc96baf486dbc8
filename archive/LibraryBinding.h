#pragma once

#include "ZipMstr.h"
#include "qvzip/LibApi.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace qvzip {

// What a library reports while it runs, as the component takes it in. The binding
// calls these from its callback, on the calling thread; each may run handlers that
// pump the event loop.
class LibraryListener {
public:
    // A component message (a ZipMsg id): loading the library, or a failed run.
    virtual void componentMessage(int id) = 0;
    // Progress of the batch; `text` carries the platform's separators.
    virtual void libraryProgress(ProgressType kind, const QString &text, qint64 number) = 0;
    // A message of the library, trailing blanks cut, with its code (0: no problem).
    virtual void libraryMessage(int32_t code, const QString &text) = 0;
    // Asked after every report, before the event loop is pumped.
    virtual bool libraryCancelRequested() const = 0;

protected:
    ~LibraryListener() = default;
};

// Who asks, and what every run of either library is told.
struct LibraryCall {
    // Named in every callback record; a callback whose component is gone is refused.
    QObject *component = nullptr;
    LibraryListener *listener = nullptr;
    QString dllDirectory;  // tried first when the library is loaded
    bool trace = false;
    bool verbose = false;
    bool unattended = false;  // no owner window for the library's dialogs
    QString archive;
    QStringList specs;  // the file specifications, in order
    QString password;
};

// One Add: the values ZIPDLL is handed.
struct AddJob {
    LibraryCall call;
    QString tempDir;  // empty: the library's own choice
    // How the added entries are written. A new choice for adding joins these, and
    // execAdd passes it on.
    AddOpts options;
    int compLevel = 9;
    AddEncryptionMethod encryption = AddEncryptionMethod::ZipCrypto;  // with AddEncrypt
};

// One Extract: the values UNZDLL is handed.
struct ExtractJob {
    LibraryCall call;
    QString destination;  // made the current folder when it names one
    ExtrOpts options;
};

// How a batch ended.
struct BatchOutcome {
    enum class Status {
        NotLoaded,  // the library could not be loaded (already told)
        Ran,        // the library ran, or failed with an exception (told)
        Gone,       // a handler destroyed the component meanwhile: touch nothing of it
    };
    Status status = Status::NotLoaded;
    int processed = 0;          // the exec function's answer: files processed
    int problems = 0;           // library messages with a non-zero code
    bool cancelled = false;     // a callback answered "stop" because cancel was asked
};

// The binding between the archive component and the two compression libraries:
// loading, the request records of both layouts, and the callback that passes
// library reports to the component's listener.
struct LibraryBinding {
    // Components a callback may name; a record naming anything else is refused.
    static void track(QObject *component, LibraryListener *listener);
    static void untrack(QObject *component);

    // Run one library for Add or Extract; the caller has done the checks and set
    // the busy mark.
    static BatchOutcome runAdd(const AddJob &job);
    static BatchOutcome runExtract(const ExtractJob &job);

    static int32_t callback(const LibCallbackInfo *info) noexcept;
};

}  // namespace qvzip
