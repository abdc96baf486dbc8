#include "ContentsModel.h"

#include "MethodNames.h"

#include <QDir>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace qvzip {

namespace {

// On Windows this accepts both slash and backslash. Where the platform separator is the slash
// itself, a backslash counts as an ordinary character of the name.
bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QDir::separator();
}

}  // namespace

ContentsModel::ContentsModel(QObject *parent) : QAbstractTableModel(parent) {}

void ContentsModel::setRows(std::vector<ContentsRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ContentsModel::clear()
{
    setRows({});
}

QString ContentsModel::storedName(int index) const
{
    const ContentsRow &r = row(index);
    QString path = r.Path;
    if (!path.isEmpty() && !isSeparator(path.back()))
        path += QDir::separator();
    return path + r.File;
}

int ContentsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ContentsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ContentsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size()))
        return {};
    const ContentsRow &r = m_rows[size_t(index.row())];
    if (role == Qt::TextAlignmentRole) {
        if (index.column() == ColSize || index.column() == ColPacked)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    }
    if (role == Qt::DecorationRole) {
        if (index.column() == ColFile && r.Encrypted)
            return lockIcon();
        return {};
    }
    if (role == Qt::ToolTipRole && index.column() == ColFile) {
        // The name alone does not tell two "readme.txt" apart, and Path is far right.
        const QString name = storedName(index.row());
        return r.Encrypted ? name + QStringLiteral("\nProtected by a password") : name;
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case ColFile: return r.File;
    case ColSize: return sizeText(r.Size);
    case ColPacked: return sizeText(r.Packed);
    case ColMethod: return methodText(r.Method);
    case ColModified: return modifiedText(r.Modified);
    case ColPath: return r.Path;
    default: return {};
    }
}

QVariant ContentsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColFile: return QStringLiteral("File");
    case ColSize: return QStringLiteral("Size");
    case ColPacked: return QStringLiteral("Packed");
    case ColMethod: return QStringLiteral("Method");
    case ColModified: return QStringLiteral("Modified");
    case ColPath: return QStringLiteral("Path");
    default: return {};
    }
}

QString ContentsModel::sizeText(qint64 size)
{
    // The C locale leaves groups out by default, and a long row of digits is what
    // made sizes hard to read.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(size);
}

QString ContentsModel::methodText(quint16 method)
{
    const std::string_view name = zipformat::methodName(method);
    if (name.empty())
        return QStringLiteral("Method %1").arg(method);
    QString text = QString::fromLatin1(name.data(), qsizetype(name.size()));
    text[0] = text[0].toUpper();
    return text;
}

QIcon ContentsModel::lockIcon()
{
    static const QIcon icon = [] {
        QIcon made;
        QSvgRenderer renderer(QStringLiteral(":/unzipping/lock.svg"));
        if (!renderer.isValid())
            return made;
        // Drawn for each size a list row may ask for, so it stays crisp when scaled.
        for (int side : {16, 24, 32, 48}) {
            QPixmap pixmap(side, side);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            renderer.render(&painter);
            painter.end();
            made.addPixmap(pixmap);
        }
        return made;
    }();
    return icon;
}

void ContentsModel::splitForRow(const QString &name, QString *path, QString *file)
{
    if (!name.isEmpty() && isSeparator(name.back())) {
        splitStoredName(name.left(name.size() - 1), path, file);
        *file += name.back();
        return;
    }
    splitStoredName(name, path, file);
}

QString ContentsModel::modifiedText(const QDateTime &when)
{
    if (!when.isValid())
        return {};
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + QStringLiteral("  ")
         + locale.toString(when.time(), QLocale::ShortFormat);
}

QDateTime ContentsModel::decodeDosDateTime(quint32 dosDateTime)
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

void ContentsModel::splitStoredName(const QString &name, QString *path, QString *file)
{
    qsizetype cut = name.size();
    while (cut > 0 && !isSeparator(name[cut - 1]))
        --cut;
    *path = name.left(cut);
    *file = name.mid(cut);
}

}  // namespace qvzip
