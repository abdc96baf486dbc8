#pragma once

#include <QFileInfo>
#include <QString>
#include <functional>

namespace qvzip {

// The file search of the Find Zip Files panel. For each folder it reports the folder
// (OnNewFolder), then each matching entry of that folder (OnFound), then, when
// Subfolders is set, the same for each subfolder in the order the file system lists
// them. Names beginning with "." (files and folders) are never reported or entered,
// folders are never reported as found entries, and linked folders are not followed,
// so a link loop cannot trap the search. Stop() is looked at between entries.
class TFindFile {
public:
    using FoundEvent = std::function<void(TFindFile *sender, const QString &folder, const QFileInfo &entry)>;
    using NewFolderEvent = std::function<void(TFindFile *sender, const QString &folder, bool &ignore)>;

    TFindFile() = default;
    TFindFile(const TFindFile &) = delete;
    TFindFile &operator=(const TFindFile &) = delete;

    // The name pattern, with "*" and "?" as wildcards, matched without regard to
    // letter case. Without "." it is searched as the pattern followed by ".*", an empty
    // pattern as "*.*"; as on the desktop the program comes from, a final ".*" also
    // matches names without an extension. A folder part is refused with
    // "<pattern>\n\rInvalid filename specified" in `error`.
    bool setFilename(const QString &pattern, QString *error = nullptr);
    QString Filename() const { return m_pattern; }

    // Where the search starts; empty means the process's current folder. A folder that
    // does not exist is refused with "<absolute path>\n\rdirectory does not exists".
    bool setLocation(const QString &folder, QString *error = nullptr);
    QString Location() const { return m_location; }

    bool Subfolders = false;

    FoundEvent OnFound;
    NewFolderEvent OnNewFolder;

    // Runs the whole search; returns when it is finished or stopped.
    void Execute();
    // Asks a running search to stop at its next look between entries.
    void Stop() { m_stopRequested = true; }
    bool Busy() const { return m_busy; }

    // True when `name` matches `pattern` by the rules above (pattern as given by the user).
    static bool Matches(const QString &pattern, const QString &name);

private:
    void searchFolder(const QString &folder);

    QString m_pattern = QStringLiteral("*.*");
    QString m_location;
    bool m_stopRequested = false;
    bool m_busy = false;
};

}  // namespace qvzip
