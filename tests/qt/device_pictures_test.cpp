// The device pictures of the "Connection" page, as the window loads them by name.

#include <QImage>
#include <QtTest>

#include "ui/resources.h"

class DevicePicturesTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { Telvane_init_resources(); }
    void everyPictureLoadsAtItsSize_data();
    void everyPictureLoadsAtItsSize();
};

void DevicePicturesTest::everyPictureLoadsAtItsSize_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");  // list icons: the width the list shows them at
    QTest::newRow("cable") << "kxu_120_3d.png" << 200;
    QTest::newRow("reader") << "kvq_340_3d.png" << 200;
    QTest::newRow("receiver") << "qov_560b.png" << 200;
    QTest::newRow("no device") << "none.png" << 200;
    QTest::newRow("cable icon") << "kxu_120_40.png" << 40;
    QTest::newRow("reader icon") << "kvq_340_40.png" << 40;
    QTest::newRow("receiver icon") << "qov_560.png" << 70;
    QTest::newRow("transmitter icon") << "kxw_780_icon.png" << 50;
}

void DevicePicturesTest::everyPictureLoadsAtItsSize() {
    QFETCH(QString, name);
    QFETCH(int, width);
    const QImage image(Picture_resource_path(name.toStdString()));
    QVERIFY2(!image.isNull(), qPrintable(name));
    QCOMPARE(image.width(), width);
    QVERIFY(image.height() >= 30 && image.height() <= width);
    QVERIFY(image.hasAlphaChannel());
    // A drawing, not an empty canvas: transparent around, something inside.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 128;
    }
    QVERIFY(drawn > image.width() * image.height() / 25);
}

QTEST_MAIN(DevicePicturesTest)
#include "device_pictures_test.moc"
