#include "CapsuleTag.h"
#include "ContinuousRoundedRect.h"
#include "LeadingLabel.h"
#include "QuorButton.h"
#include "QuorCard.h"
#include "QuorField.h"
#include "QuorFont.h"
#include "QuorGlyph.h"
#include "QuorMark.h"
#include "QuorPalette.h"
#include "VessaArtwork.h"

#include <QLayout>
#include <QLineEdit>
#include <QtTest>

namespace {

using ColourOf = const QColor& (*)();

// The widget alone, over nothing, so that a face's own opacity shows in the pixels.
QImage rendered(QWidget& widget, const QColor& backdrop = Qt::transparent) {
    widget.ensurePolished();
    widget.resize(widget.sizeHint());
    widget.layout()->activate();
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

void compareColour(const QColor& actual, const QColor& expected) {
    QVERIFY2(qAbs(actual.redF() - expected.redF()) < 0.006 && qAbs(actual.greenF() - expected.greenF()) < 0.006 &&
                 qAbs(actual.blueF() - expected.blueF()) < 0.006 && qAbs(actual.alphaF() - expected.alphaF()) < 0.006,
             qPrintable(actual.name(QColor::HexArgb) + " is not " + expected.name(QColor::HexArgb)));
}

bool near(const QPointF& a, const QPointF& b) {
    return QLineF(a, b).length() < 1e-9;
}

} // namespace

Q_DECLARE_METATYPE(ColourOf)

class TestVisualKit : public QObject {
    Q_OBJECT

private slots:
    void paletteHoldsItsColours_data() {
        QTest::addColumn<ColourOf>("colour");
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<double>("blue");
        QTest::newRow("navy") << ColourOf(&QuorPalette::navy) << 0.055 << 0.105 << 0.16;
        QTest::newRow("navyRaised") << ColourOf(&QuorPalette::navyRaised) << 0.085 << 0.16 << 0.22;
        QTest::newRow("teal") << ColourOf(&QuorPalette::teal) << 0.08 << 0.48 << 0.46;
        QTest::newRow("mint") << ColourOf(&QuorPalette::mint) << 0.44 << 0.91 << 0.79;
        QTest::newRow("paper") << ColourOf(&QuorPalette::paper) << 0.955 << 0.961 << 0.952;
        QTest::newRow("ink") << ColourOf(&QuorPalette::ink) << 0.12 << 0.18 << 0.21;
        QTest::newRow("secondary") << ColourOf(&QuorPalette::secondary) << 0.41 << 0.47 << 0.48;
        QTest::newRow("line") << ColourOf(&QuorPalette::line) << 0.87 << 0.90 << 0.88;
        QTest::newRow("white") << ColourOf(&QuorPalette::white) << 1.0 << 1.0 << 1.0;
        QTest::newRow("mark tile end") << ColourOf(&QuorPalette::markTileEnd) << 0.10 << 0.60 << 0.56;
    }

    void paletteHoldsItsColours() {
        QFETCH(ColourOf, colour);
        QFETCH(double, red);
        QFETCH(double, green);
        QFETCH(double, blue);
        const QColor& value = colour();
        QCOMPARE(value.spec(), QColor::Rgb);
        QVERIFY(qAbs(value.redF() - red) < 1e-4 && qAbs(value.greenF() - green) < 1e-4 &&
                qAbs(value.blueF() - blue) < 1e-4);
        QCOMPARE(value.alphaF(), 1.0f);
        QCOMPARE(&colour(), &value);
    }

    void glyphScalesEachAxisIntoItsRectangle() {
        const QRectF rect(10, 20, 100, 50);
        const QPainterPath path = QuorGlyph().path(rect);
        auto at = [&](qreal x, qreal y) { return QPointF(10 + 100 * x, 20 + 50 * y); };
        // Qt keeps the quadratic bowl as a cubic: its controls lie two thirds of the way to the quadratic's one.
        const QPointF start = at(0.58, 0), control = at(1.12, 0.24), end = at(0.58, 0.5);
        const QList<std::pair<QPainterPath::ElementType, QPointF>> expected{
            {QPainterPath::MoveToElement, at(0.12, 1)},
            {QPainterPath::LineToElement, at(0.12, 0)},
            {QPainterPath::LineToElement, start},
            {QPainterPath::CurveToElement, start + 2.0 / 3 * (control - start)},
            {QPainterPath::CurveToDataElement, end + 2.0 / 3 * (control - end)},
            {QPainterPath::CurveToDataElement, end},
            {QPainterPath::LineToElement, at(0.12, 0.5)},
            {QPainterPath::MoveToElement, at(0.5, 0.5)},
            {QPainterPath::LineToElement, at(1, 1)},
        };
        QCOMPARE(path.elementCount(), expected.size());
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element element = path.elementAt(i);
            QCOMPARE(element.type, expected[i].first);
            QVERIFY2(near(element, expected[i].second), qPrintable(QString("element %1").arg(i)));
        }
    }

    void markScalesWithItsSize_data() {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<qreal>("cornerRadius");
        QTest::addColumn<qreal>("strokeWidth");
        QTest::addColumn<qreal>("glyphSide");
        QTest::addColumn<qreal>("inset");
        QTest::newRow("sidebar") << 38.0 << 10.26 << 2.736 << 21.28 << 8.36;
        QTest::newRow("49") << 49.0 << 13.23 << 3.528 << 27.44 << 10.78;
        QTest::newRow("start-up") << 72.0 << 19.44 << 5.184 << 40.32 << 15.84;
    }

    void markScalesWithItsSize() {
        QFETCH(qreal, size);
        QFETCH(qreal, cornerRadius);
        QFETCH(qreal, strokeWidth);
        QFETCH(qreal, glyphSide);
        QFETCH(qreal, inset);
        const QuorMark::Geometry geometry = QuorMark::geometry(size);
        QVERIFY(qAbs(geometry.cornerRadius - cornerRadius) < 1e-9);
        QVERIFY(qAbs(geometry.strokeWidth - strokeWidth) < 1e-9);
        QVERIFY(near(geometry.glyphRect.topLeft(), {inset, inset}));
        QVERIFY(qAbs(geometry.glyphRect.width() - glyphSide) < 1e-9);
        QVERIFY(qAbs(geometry.glyphRect.height() - glyphSide) < 1e-9);
        QCOMPARE(QuorMark(size).size(), QSize(int(std::ceil(size)), int(std::ceil(size))));
    }

    void artworkIsMeasuredFromItsSize_data() {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<qreal>("lastVertical");
        QTest::addColumn<qreal>("lastHorizontal");
        QTest::addColumn<qreal>("halfDiagonal");
        QTest::addColumn<qreal>("glowLift");
        QTest::newRow("235 x 234") << QSizeF(235, 234) << 216.0 << 216.0 << 67.86 << 46.8;
        QTest::newRow("width a multiple of the grid") << QSizeF(240, 234) << 240.0 << 216.0 << 67.86 << 46.8;
        QTest::newRow("welcome column") << QSizeF(600, 204) << 600.0 << 192.0 << 59.16 << 40.8;
    }

    void artworkIsMeasuredFromItsSize() {
        QFETCH(QSizeF, size);
        QFETCH(qreal, lastVertical);
        QFETCH(qreal, lastHorizontal);
        QFETCH(qreal, halfDiagonal);
        QFETCH(qreal, glowLift);
        const VessaArtwork::Geometry geometry = VessaArtwork::geometry(size);
        auto everyStepUpTo = [](qreal last) {
            QList<qreal> lines;
            for (qreal line = 0; line <= last; line += 24)
                lines.append(line);
            return lines;
        };
        QCOMPARE(geometry.verticalLines, everyStepUpTo(lastVertical));
        QCOMPARE(geometry.horizontalLines, everyStepUpTo(lastHorizontal));
        const QPointF centre(size.width() / 2, size.height() / 2);
        QVERIFY(near(geometry.diamondCentre, centre));
        QVERIFY(qAbs(geometry.halfDiagonal - halfDiagonal) < 1e-9);
        QVERIFY(near(geometry.glowCentre, centre - QPointF(0, glowLift)));
        QVERIFY(near(geometry.dotCentre, centre - QPointF(0, halfDiagonal)));
    }

    void continuousRectangleStaysInsideItsBounds_data() {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<qreal>("radius");
        QTest::newRow("card") << QRectF(0, 0, 350, 400) << 18.0;
        QTest::newRow("button") << QRectF(5, 5, 120, 42) << 10.0;
        QTest::newRow("radius too large for the eased corner") << QRectF(0, 0, 60, 20) << 8.0;
        QTest::newRow("capsule") << QRectF(0, 0, 80, 22) << 11.0;
    }

    void continuousRectangleStaysInsideItsBounds() {
        QFETCH(QRectF, rect);
        QFETCH(qreal, radius);
        const QPainterPath path = continuousRoundedRect(rect, radius);
        const QRectF bounds = path.boundingRect();
        QVERIFY(qAbs(bounds.left() - rect.left()) < 1e-6 && qAbs(bounds.right() - rect.right()) < 1e-6);
        QVERIFY(qAbs(bounds.top() - rect.top()) < 1e-6 && qAbs(bounds.bottom() - rect.bottom()) < 1e-6);
        for (const QPointF& corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
            const QPointF inward = (rect.center() - corner) / QLineF(corner, rect.center()).length();
            QVERIFY(!path.contains(corner + inward * radius * 0.2));
        }
        QVERIFY(path.contains(rect.center()));
        QVERIFY(path.contains(QPointF(rect.center().x(), rect.top() + 0.5)));
        QVERIFY(path.contains(QPointF(rect.left() + 0.5, rect.center().y())));
    }

    void halfTheShorterSideGivesACapsule() {
        const QRectF rect(0, 0, 80, 22);
        const QPainterPath path = continuousRoundedRect(rect, 11);
        // A capsule is every point within half its height of the segment joining its two end centres.
        const QLineF spine(11, 11, 69, 11);
        for (qreal y = 0.25; y < 22; y += 0.5)
            for (qreal x = 0.25; x < 80; x += 0.5) {
                const qreal along = std::clamp(x, spine.x1(), spine.x2());
                const qreal distance = QLineF(QPointF(along, 11), QPointF(x, y)).length();
                if (qAbs(distance - 11) < 0.5)
                    continue;
                QVERIFY2(path.contains(QPointF(x, y)) == (distance < 11), qPrintable(QString("%1,%2").arg(x).arg(y)));
            }
    }

    void buttonStylesSetTheirFaces_data() {
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("horizontal");
        QTest::addColumn<int>("vertical");
        QTest::newRow("primary") << true << false << 13 << int(QFont::DemiBold) << 20 << 13;
        QTest::newRow("primary compact") << true << true << 12 << int(QFont::DemiBold) << 14 << 9;
        QTest::newRow("secondary") << false << false << 13 << int(QFont::Medium) << 16 << 12;
        QTest::newRow("secondary compact") << false << true << 12 << int(QFont::Medium) << 12 << 8;
    }

    void buttonStylesSetTheirFaces() {
        QFETCH(bool, primary);
        QFETCH(bool, compact);
        QFETCH(int, fontSize);
        QFETCH(int, weight);
        QFETCH(int, horizontal);
        QFETCH(int, vertical);
        QuorButton button = primary ? QuorButton(QuorPrimaryStyle{compact}) : QuorButton(QuorSecondaryStyle{compact});
        button.setLabel("Retry");
        QCOMPARE(button.font().pixelSize(), fontSize);
        QCOMPARE(int(button.font().weight()), weight);
        QCOMPARE(button.layout()->contentsMargins(), QMargins(horizontal, vertical, horizontal, vertical));
        QCOMPARE(button.accessibleName(), QString("Retry"));
        const QColor text = primary ? QuorPalette::white() : QuorPalette::ink();
        QCOMPARE(button.palette().color(QPalette::Disabled, QPalette::WindowText), text);
        QCOMPARE(button.palette().color(QPalette::Active, QPalette::WindowText), text);
    }

    void buttonFacesShowPressedButNotDisabled_data() {
        QTest::addColumn<bool>("primary");
        QTest::addColumn<QColor>("face");
        QTest::addColumn<QColor>("pressedFace");
        QTest::newRow("primary") << true << QuorPalette::teal() << QuorPalette::withOpacity(QuorPalette::teal(), 0.78);
        QTest::newRow("secondary") << false << QuorPalette::withOpacity(QuorPalette::white(), 0.8)
                                   << QuorPalette::line();
    }

    void buttonFacesShowPressedButNotDisabled() {
        QFETCH(bool, primary);
        QFETCH(QColor, face);
        QFETCH(QColor, pressedFace);
        auto make = [&] {
            auto* button = primary ? new QuorButton(QuorPrimaryStyle{}) : new QuorButton(QuorSecondaryStyle{});
            button->setLabel("Sign in", "arrow.right");
            return std::unique_ptr<QuorButton>(button);
        };
        auto button = make();
        const QImage enabled = rendered(*button);
        // Inside the face, on the padding: no label and no outline there.
        const QPoint sample(button->layout()->contentsMargins().left() / 2, button->height() / 2);
        compareColour(enabled.pixelColor(sample), face);
        QCOMPARE(enabled.pixelColor(0, 0).alpha(), 0);

        button->setDown(true);
        compareColour(rendered(*button).pixelColor(sample), pressedFace);

        auto disabled = make();
        disabled->setEnabled(false);
        QCOMPARE(rendered(*disabled), enabled);
    }

    void capsuleTagWithoutSymbolKeepsItsPadding() {
        CapsuleTag withSymbol("Owner", "person.crop.circle.badge.checkmark", QuorPalette::teal());
        CapsuleTag textOnly("Owner", {}, QuorPalette::teal());
        const QImage image = rendered(textOnly, Qt::white);
        QCOMPARE(textOnly.layout()->contentsMargins(), QMargins(9, 5, 9, 5));
        QVERIFY(textOnly.sizeHint().width() < withSymbol.sizeHint().width());
        QCOMPARE(textOnly.sizeHint().height(), withSymbol.sizeHint().height());
        // The capsule's tint at 9 % over white, in the middle of its left padding.
        const QColor teal = QuorPalette::teal();
        compareColour(
            image.pixelColor(5, image.height() / 2),
            QColor::fromRgbF(0.91f + 0.09f * teal.redF(), 0.91f + 0.09f * teal.greenF(), 0.91f + 0.09f * teal.blueF()));
    }

    void fieldNamesItsContentAndTakesItsFrame() {
        auto* edit = new QLineEdit;
        QuorField field("Email address", edit);
        QVERIFY(!edit->hasFrame());
        QCOMPARE(edit->font().pixelSize(), 13);
        QCOMPARE(edit->accessibleName(), QString("Email address"));
        field.setLabel("Adresse");
        QCOMPARE(edit->accessibleName(), QString("Adresse"));
        QCOMPARE(field.label(), QString("Adresse"));
        // The text line sits 12 from the box's sides and 11 from its top and bottom, counting the line edit's
        // own margins: the box is the size-13 line and its padding.
        QWidget* box = edit->parentWidget();
        box->ensurePolished();
        field.layout()->activate();
        QCOMPARE(box->layout()->contentsMargins() + QMargins(2, 1, 2, 1), QMargins(12, 11, 12, 11));
        QCOMPARE(box->sizeHint().height(), edit->fontMetrics().height() + 22);
    }

    void leadingLabelIsAsHighAsItsLines_data() {
        QTest::addColumn<qreal>("leading");
        QTest::newRow("no leading") << 0.0;
        QTest::newRow("leading 3") << 3.0;
        QTest::newRow("leading 5") << 5.0;
    }
    void leadingLabelIsAsHighAsItsLines() {
        QFETCH(qreal, leading);
        LeadingLabel one(leading);
        LeadingLabel two(leading);
        for (LeadingLabel* label : {&one, &two})
            label->setFont(quorFont(13));
        one.setPlainText("Design");
        two.setPlainText("Design\nTrace");
        const int oneLine = one.heightForWidth(400);
        // The leading stands between the lines, not below the last one.
        QCOMPARE(two.heightForWidth(400), 2 * oneLine + qRound(leading));
        QCOMPARE(one.sizeHint().height(), oneLine);
        QCOMPARE(one.minimumSizeHint().height(), oneLine);
    }

    void cardPadsItsContent() {
        auto* content = new QWidget;
        QuorCard* card = quorCard(content, 24);
        QCOMPARE(card->content(), content);
        QCOMPARE(content->parentWidget(), card);
        QCOMPARE(card->layout()->contentsMargins(), QMargins(24, 24, 24, 24));
        delete card;
    }
};

QTEST_MAIN(TestVisualKit)
#include "TestVisualKit.moc"
