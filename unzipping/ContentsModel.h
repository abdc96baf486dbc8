#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QIcon>
#include <QString>
#include <vector>

namespace qvzip {

// One row of the unzipping wizard's contents list: one archive entry.
struct ContentsRow {
    QString File;             // the name part of the stored name; a folder entry's own name with its separator
    QString Path;             // the folder part including its trailing separator, or empty
    qint64 Size = 0;          // uncompressed size
    qint64 Packed = 0;        // compressed size
    QDateTime Modified;       // invalid when the stored date does not decode
    bool UnixProgram = false; // a regular file stored with a Unix execute permission
    bool Encrypted = false;   // needs the archive's password to be extracted
    bool Aes = false;         // encrypted with WinZip AES, whose verifier proves the password
    quint16 Method = 0;       // the compression method of the data (under AES, the inner one)
};

// The contents list behind lvContents: File, Size, Packed, Method, Modified, Path. Rows are
// kept as plain values and texts are made when the view asks for them, so a listing
// of a hundred thousand entries costs no more than the entries themselves.
// Sizes are grouped in thousands in the user's locale; a File cell carries the whole
// stored name as its tooltip and a lock when the entry is
// encrypted. Method tells why an entry from another tool may not extract here.
class ContentsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColFile, ColSize, ColPacked, ColMethod, ColModified, ColPath, ColumnCount };

    explicit ContentsModel(QObject *parent = nullptr);
    ContentsModel(const ContentsModel &) = delete;
    ContentsModel &operator=(const ContentsModel &) = delete;

    void setRows(std::vector<ContentsRow> rows);
    void clear();
    const ContentsRow &row(int index) const { return m_rows[size_t(index)]; }
    int size() const { return int(m_rows.size()); }
    // The stored name of a row: Path (with a trailing separator ensured) then File.
    QString storedName(int index) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A size as the list shows it: grouped in thousands, also in the C locale.
    static QString sizeText(qint64 size);
    // A compression method as the list names it: "Deflate", "Stored", "Bzip2" ...
    static QString methodText(quint16 method);
    // The picture that marks an encrypted row.
    static QIcon lockIcon();
    // Splits a stored name into its row's Path and File: the folder part with its
    // separator and the name part; a folder entry ("docs/") keeps its own name and
    // separator as File, so that Path + File is the stored name again.
    static void splitForRow(const QString &name, QString *path, QString *file);

    // The user's short date format, two spaces and the short time format.
    static QString modifiedText(const QDateTime &when);
    // MS-DOS time in the low 16 bits, date in the high 16 bits, no time-zone
    // conversion; invalid when the fields do not form a calendar date and a time.
    static QDateTime decodeDosDateTime(quint32 dosDateTime);
    // Splits a stored name at its last separator into the folder part (with the
    // separator) and the name part.
    static void splitStoredName(const QString &name, QString *path, QString *file);

private:
    std::vector<ContentsRow> m_rows;
};

}  // namespace qvzip
