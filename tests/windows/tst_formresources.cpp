// The form's pictures, read on Windows the way the window reads them. Qt for
// Windows reads JPEG and ICO only through its image plugins (beside the
// program once packaged; here, the Windows Qt build's): without them the help
// picture and the window's icon are null, and nothing says so.
#include <QImageReader>
#include <QtTest>

class TestFormResources : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void pictures_data();
    void pictures();
};

void TestFormResources::initTestCase() {
    Q_INIT_RESOURCE(index);
}

void TestFormResources::formats_data() {
    QTest::addColumn<QByteArray>("format");
    for (const char* format : {"jpeg", "jpg", "ico", "png"})
        QTest::newRow(format) << QByteArray(format);
}

void TestFormResources::formats() {
    QFETCH(QByteArray, format);
    QVERIFY2(QImageReader::supportedImageFormats().contains(format),
             QImageReader::supportedImageFormats().join(' ').constData());
}

void TestFormResources::pictures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("largest");  // of the file's images
    QTest::newRow("window icon") << ":/icon/favicon.ico" << QByteArray("ico") << QSize(256, 256);
    QTest::newRow("help picture") << ":/ma/qq_pic_merged_1582903310338.jpg" << QByteArray("jpeg")
                                  << QSize(240, 240);
}

// Every image of the file reads (an icon holds one a size).
void TestFormResources::pictures() {
    QFETCH(QString, path);
    QFETCH(QByteArray, format);
    QFETCH(QSize, largest);

    QImageReader reader(path);
    QCOMPARE(reader.format(), format);
    QSize seen;
    int images = 0;
    do {
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(),
                 qPrintable(QString("image %1: %2").arg(images).arg(reader.errorString())));
        ++images;
        if (image.width() > seen.width()) seen = image.size();
    } while (reader.jumpToNextImage());
    QCOMPARE(seen, largest);
}

QTEST_GUILESS_MAIN(TestFormResources)
#include "tst_formresources.moc"
