/*
 * Loads each listed picture from its resource path, checks its natural size and draws it onto a
 * transparent image to count the pixels it touches. The data function supplies one path and size
 * per row, and Qt Test runs the check once for each row, so a new picture needs just a new row.
 */
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtTest>

// The pictures the shell and both wizards name by resource path must exist, be valid
// SVG and actually draw something.
class TestArtwork : public QObject {
    Q_OBJECT
private slots:
    void rendersEveryPicture_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("program") << ":/images/program.svg" << QSize(115, 226);
        QTest::newRow("zip wizard") << ":/images/zipwizard.svg" << QSize(115, 226);
        QTest::newRow("unzip wizard") << ":/images/unzipwizard.svg" << QSize(115, 226);
        QTest::newRow("unzip button") << ":/images/unzip.svg" << QSize(40, 40);
        QTest::newRow("create button") << ":/images/createzip.svg" << QSize(40, 40);
        QTest::newRow("find button") << ":/images/findzip.svg" << QSize(40, 40);
        QTest::newRow("browse folder") << ":/images/browse.svg" << QSize(16, 16);
        QTest::newRow("browse file") << ":/images/browsefile.svg" << QSize(16, 16);
        QTest::newRow("program icon") << ":/images/qvzip.svg" << QSize(64, 64);
    }
    void rendersEveryPicture()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QSvgRenderer renderer(path);
        QVERIFY2(renderer.isValid(), qPrintable(path));
        QCOMPARE(renderer.defaultSize(), size);
        QImage image(size, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels; without this fill, leftover alpha would count as
        // painted.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        // Integer division sets the limit: 16 by 16 gives 256 / 5 = 51, so at least 52 pixels need
        // some alpha.
        QVERIFY2(painted > image.width() * image.height() / 5, qPrintable(path));
    }
};

QTEST_MAIN(TestArtwork)
#include "tst_artwork.moc"
