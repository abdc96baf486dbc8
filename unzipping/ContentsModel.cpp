#include "ContentsModel.h"

#include <QDir>
#include <QLocale>

namespace qvzip {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QDir::separator();
}

}  // namespace

TContentsModel::TContentsModel(QObject *parent) : QAbstractTableModel(parent) {}

void TContentsModel::setRows(std::vector<TContentsRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void TContentsModel::clear()
{
    setRows({});
}

QString TContentsModel::storedName(int index) const
{
    const TContentsRow &r = row(index);
    QString path = r.Path;
    if (!path.isEmpty() && !isSeparator(path.back()))
        path += QDir::separator();
    return path + r.File;
}

int TContentsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TContentsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TContentsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size()))
        return {};
    const TContentsRow &r = m_rows[size_t(index.row())];
    if (role == Qt::TextAlignmentRole) {
        if (index.column() == ColSize || index.column() == ColPacked)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case ColFile: return r.File;
    case ColSize: return QString::number(r.Size);
    case ColPacked: return QString::number(r.Packed);
    case ColModified: return modifiedText(r.Modified);
    case ColPath: return r.Path;
    default: return {};
    }
}

QVariant TContentsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColFile: return QStringLiteral("File");
    case ColSize: return QStringLiteral("Size");
    case ColPacked: return QStringLiteral("Packed");
    case ColModified: return QStringLiteral("Modified");
    case ColPath: return QStringLiteral("Path");
    default: return {};
    }
}

QString TContentsModel::modifiedText(const QDateTime &when)
{
    if (!when.isValid())
        return {};
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + QStringLiteral("  ")
         + locale.toString(when.time(), QLocale::ShortFormat);
}

QDateTime TContentsModel::decodeDosDateTime(quint32 dosDateTime)
{
    const quint32 time = dosDateTime & 0xFFFFu;
    const quint32 date = dosDateTime >> 16;
    const QDate day(int(date >> 9) + 1980, int((date >> 5) & 0x0F), int(date & 0x1F));
    const QTime clock(int(time >> 11), int((time >> 5) & 0x3F), int(time & 0x1F) * 2);
    if (!day.isValid() || !clock.isValid())
        return {};
    // Kept as the wall-clock reading it is: held in UTC so that no zone rule (a
    // daylight-saving gap, say) can move or invalidate it.
    return QDateTime(day, clock, Qt::UTC);
}

void TContentsModel::splitStoredName(const QString &name, QString *path, QString *file)
{
    qsizetype cut = name.size();
    while (cut > 0 && !isSeparator(name[cut - 1]))
        --cut;
    *path = name.left(cut);
    *file = name.mid(cut);
}

}  // namespace qvzip
