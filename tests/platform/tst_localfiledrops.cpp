/*
 * Checks how drag-and-drop data is turned into local file paths and which drag events are taken.
 * Each table-driven test builds its mime data through one helper, so a row only states URLs, text
 * and the expected outcome. The path functions are tried on the mime data directly, the event
 * function on real Qt event objects whose accepted flag is read back. No file is created: the
 * paths are compared as text.
 */
#include "LocalFileDrops.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QtTest>
#include <memory>

using namespace qvzip;

namespace {

// Leaves out whatever is empty, so an empty list gives mime data without any URL entry rather than
// with an empty one. The caller owns the result and must keep it alive while an event points to
// it.
std::unique_ptr<QMimeData> mimeWith(const QList<QUrl> &urls, const QString &text = {})
{
    auto mime = std::make_unique<QMimeData>();
    if (!urls.isEmpty())
        mime->setUrls(urls);
    if (!text.isEmpty())
        mime->setText(text);
    return mime;
}

// 5 + 300 + 9 = 314 characters. The middle name alone is over the 255 bytes that common file
// systems allow, so this path can only come back if it is not looked up on disk.
const QString kLongPath = QStringLiteral("/tmp/") + QString(300, u'n') + QStringLiteral("/file.txt");

}  // namespace

class TestLocalFileDrops : public QObject {
    Q_OBJECT
private slots:
    void takesOnlyLocalFilesWhole_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("paths");

        QTest::newRow("nothing") << QList<QUrl>{} << QString() << QStringList{};
        // Text that reads like a path does not count as a file; only the URL list does.
        QTest::newRow("text only") << QList<QUrl>{} << QStringLiteral("/tmp/a.txt") << QStringList{};
        QTest::newRow("web address only")
            << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.zip"))} << QString() << QStringList{};
        QTest::newRow("one file") << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))} << QString()
                                  << QStringList{QStringLiteral("/tmp/a.txt")};
        // The web address is passed over; the files keep their order, spaces, "#" and
        // a path far beyond any fixed length.
        QTest::newRow("mixed, in order")
            << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/b c#1.txt")),
                           QUrl(QStringLiteral("https://example.org/")), QUrl::fromLocalFile(kLongPath),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))}
            << QStringLiteral("ignored")
            << QStringList{QStringLiteral("/tmp/b c#1.txt"), kLongPath, QStringLiteral("/tmp/a.txt")};
    }

    void takesOnlyLocalFilesWhole()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(QStringList, paths);
        const auto mime = mimeWith(urls, text);
        QCOMPARE(LocalFilePaths(mime.get()), paths);
        // Tied to the same expected list, so the quick check and the full list cannot disagree on
        // a row.
        QCOMPARE(HasLocalFiles(mime.get()), !paths.isEmpty());
    }

    void noMimeDataIsNoFiles()
    {
        QVERIFY(!HasLocalFiles(nullptr));
        QVERIFY(LocalFilePaths(nullptr).isEmpty());
    }

    void acceptsOnlyDragsOfLocalFiles_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("localFile");
        QTest::addColumn<bool>("accepted");

        for (const auto type : {QEvent::DragEnter, QEvent::DragMove, QEvent::Drop}) {
            // The event number keeps the row names apart: three event types with two rows each.
            const QByteArray name = QByteArray::number(int(type));
            QTest::newRow(("local file, event " + name).constData()) << int(type) << true << true;
            QTest::newRow(("web address, event " + name).constData()) << int(type) << false << false;
        }
    }

    void acceptsOnlyDragsOfLocalFiles()
    {
        QFETCH(int, type);
        QFETCH(bool, localFile);
        QFETCH(bool, accepted);
        const auto mime = mimeWith({localFile ? QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))
                                              : QUrl(QStringLiteral("https://example.org/a.zip"))});
        // Both drag event classes derive from QDropEvent, so one pointer holds all three kinds.
        // The event keeps only a pointer to the mime data, which is declared first and therefore
        // destroyed last.
        std::unique_ptr<QDropEvent> event;
        if (type == QEvent::DragEnter)
            event = std::make_unique<QDragEnterEvent>(QPoint(1, 1), Qt::CopyAction | Qt::MoveAction, mime.get(),
                                                      Qt::LeftButton, Qt::NoModifier);
        else if (type == QEvent::DragMove)
            event = std::make_unique<QDragMoveEvent>(QPoint(1, 1), Qt::CopyAction | Qt::MoveAction, mime.get(),
                                                     Qt::LeftButton, Qt::NoModifier);
        else
            event = std::make_unique<QDropEvent>(QPointF(1, 1), Qt::CopyAction | Qt::MoveAction, mime.get(),
                                                 Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that a set flag afterwards can only come from the call under test.
        event->setAccepted(false);
        QCOMPARE(AcceptLocalFileDrag(event.get()), accepted);
        QCOMPARE(event->isAccepted(), accepted);
        // Accepting must keep the action the drag source proposed, not choose another.
        if (accepted)
            QCOMPARE(event->dropAction(), event->proposedAction());
    }

    void leavesOtherEventsAlone()
    {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        key.setAccepted(false);
        // An event of another type gives false and keeps its flag, so the caller can pass on
        // whatever it receives.
        QVERIFY(!AcceptLocalFileDrag(&key));
        QVERIFY(!key.isAccepted());
    }
};

QTEST_MAIN(TestLocalFileDrops)
#include "tst_localfiledrops.moc"
