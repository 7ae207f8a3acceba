/*
 * Asks a scroll area's accessibility interface for its children before and after the vertical
 * scroll bar hides, and expects null for an index outside the current range.
 */
#include "ScrollAreaAccessibility.h"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

class TestScrollAreaAccessibility final : public QObject {
    Q_OBJECT

private slots:
    // Must run before the first interface is queried, because Qt keeps the interface it has made
    // for an object.
    void initTestCase() { ScrollAreaAccessibility::install(); }

    void childIndexPastAHiddenScrollBarAnswersNoChild() {
        QScrollArea area;
        auto* content = new QWidget;
        content->setFixedSize(80, 1000);
        area.setWidget(content);
        area.resize(200, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QTRY_VERIFY(area.verticalScrollBar()->isVisible());

        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&area);
        QVERIFY(face);
        const int partsWithBar = face->childCount();
        QCOMPARE(face->child(partsWithBar - 1)->object(), area.verticalScrollBar());
        QCOMPARE(face->indexOfChild(face->child(0)), 0);

        // A reader that counted the parts before the bar went asks for the last of them.
        content->setFixedSize(80, 50);
        QTRY_VERIFY(!area.verticalScrollBar()->isVisible());
        QCOMPARE(face->childCount(), partsWithBar - 1);
        // This was the bar's index and now equals childCount(), one past the last valid index:
        // with two parts before, index 1 must answer null.
        QCOMPARE(face->child(partsWithBar - 1), nullptr);
        QCOMPARE(face->child(-1), nullptr);
    }
};

QTEST_MAIN(TestScrollAreaAccessibility)
#include "TestScrollAreaAccessibility.moc"
