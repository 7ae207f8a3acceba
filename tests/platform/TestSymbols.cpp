/*
 * Paints symbols into a small transparent image and judges them by the pixels that received ink,
 * without reference pictures. drawn renders one symbol and inkedPixels measures the result;
 * scaling is checked on the vector path instead, where antialiasing can't blur the numbers. The
 * tests cover a fixed list of names, names that must draw nothing, and the effect of size and
 * weight.
 */
#include "Symbols.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

QImage drawn(const QString& name, const QColor& color, qreal pixelSize, int weight = QFont::Normal) {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without the fill leftover bytes would count as
    // ink.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Symbols::draw(painter, name, QRectF(0, 0, 64, 64), color, pixelSize, weight);
    return image;
}

// A pixel counts once for an alpha above 0, so a faint antialiased edge weighs as much as a solid
// pixel.
int inkedPixels(const QImage& image) {
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0;
    return inked;
}

} // namespace

class TestSymbols : public QObject {
    Q_OBJECT

private slots:
    // Each name is a row of its own, so a missing symbol fails under its name while the others
    // still run.
    void everySymbolOfTheViewsDraws_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"arrow.clockwise",
                                 "arrow.down.circle",
                                 "arrow.down.to.line",
                                 "arrow.right",
                                 "arrow.up.right",
                                 "checkmark",
                                 "checkmark.circle.fill",
                                 "chevron.down",
                                 "clock.badge.checkmark",
                                 "exclamationmark.circle.fill",
                                 "globe",
                                 "lock.shield",
                                 "pencil.and.outline",
                                 "pencil.tip",
                                 "person.crop.circle",
                                 "person.crop.circle.badge.checkmark",
                                 "point.3.connected.trianglepath.dotted",
                                 "point.topleft.down.curvedto.point.bottomright.up",
                                 "rectangle.portrait.and.arrow.right",
                                 "slider.horizontal.3",
                                 "sparkle",
                                 "square.grid.2x2",
                                 "square.stack.3d.up",
                                 "viewfinder",
                                 "wifi.exclamationmark",
                                 "xmark"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void everySymbolOfTheViewsDraws() {
        QFETCH(QString, name);
        QVERIFY(Symbols::names().contains(name));
        const QColor colour(20, 120, 110);
        const QImage image = drawn(name, colour, 24);
        // More than 20 pixels rules out a stray speck passing for a symbol.
        QVERIFY(inkedPixels(image) > 20);
        // Drawn in the colour asked for, within the box of its size centred in the rectangle.
        bool colourSeen = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) == 0)
                    continue;
                // A box of 24 centred in 64 starts at (64 - 24) / 2 = 20 and covers pixels 20 to
                // 43. The bounds admit 19 to 44, one pixel more on each side for antialiased
                // edges.
                QVERIFY2(x >= 19 && x < 45 && y >= 19 && y < 45, qPrintable(QString("ink at %1,%2").arg(x).arg(y)));
                // Only opaque pixels can prove the colour: a partly covered edge pixel is stored
                // premultiplied, and rounding may shift its channels.
                colourSeen |= qAlpha(pixel) == 255 && QColor(pixel) == colour;
            }
        QVERIFY(colourSeen);
    }

    void unknownNameDrawsNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << "no.such.symbol";
        QTest::newRow("empty") << "";
        // A lookup that handed unknown names to the font as text would draw this one.
        QTest::newRow("a ligature, not a symbol name") << "close";
        // QString keeps the NUL, so this name has six characters. A lookup that went through C
        // strings would stop at the NUL and find "xmark".
        QTest::newRow("NUL inside") << QString("xmark") + QChar(0);
    }

    void unknownNameDrawsNothing() {
        QFETCH(QString, name);
        QVERIFY(Symbols::ligature(name).isEmpty());
        QVERIFY(Symbols::path(name, 24).isEmpty());
        QCOMPARE(inkedPixels(drawn(name, Qt::black, 24)), 0);
    }

    void sizeScalesTheSymbol() {
        // Path bounds are fractional coordinates, so doubling the size from 14 to 28 must double
        // them to within 0.01, with no rounding to whole pixels.
        const QRectF small = Symbols::path("square.grid.2x2", 14).boundingRect();
        const QRectF large = Symbols::path("square.grid.2x2", 28).boundingRect();
        // Two empty rectangles would pass the doubling checks as well, since 0 equals 2 * 0.
        QVERIFY(!small.isEmpty());
        QVERIFY(qAbs(large.width() - 2 * small.width()) < 0.01);
        QVERIFY(qAbs(large.height() - 2 * small.height()) < 0.01);
        QVERIFY(small.width() <= 14 && small.height() <= 14);
    }

    void weightThickensTheStrokes() {
        // At a fixed size a thicker stroke covers more pixels, so the counts must rise strictly
        // with the weight. A box of 40 spans 12 to 52 in the 64 pixel image, which leaves room for
        // the strokes to grow without being clipped.
        const int ultraLight = inkedPixels(drawn("xmark", Qt::black, 40, QFont::ExtraLight));
        const int regular = inkedPixels(drawn("xmark", Qt::black, 40, QFont::Normal));
        const int semibold = inkedPixels(drawn("xmark", Qt::black, 40, QFont::DemiBold));
        QVERIFY2(ultraLight < regular && regular < semibold,
                 qPrintable(QString("%1 %2 %3").arg(ultraLight).arg(regular).arg(semibold)));
    }
};

// Fonts need a QGuiApplication, which the guiless main would not create.
QTEST_MAIN(TestSymbols)
#include "TestSymbols.moc"
