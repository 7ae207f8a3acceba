/*
 * Builds the toolbar row: a title on the left, then a work indicator, the connection status and
 * the language menu on the right. The widgets are made once, and the function given to onRedraw
 * sets their state from anythingWorking(), the client and the current language. Choosing a
 * language hands its code to setLanguageRaw. The helpers before the method draw the spinner, the
 * menu button and the check mark.
 */
#include "Dot.h"
#include "FocusRing.h"
#include "LauncherView.h"
#include "LicenseClient.h"
#include "ProductInstaller.h"
#include "QuorFont.h"
#include "QuorPalette.h"
#include "SymbolLabel.h"
#include "Symbols.h"
#include "ViewLayout.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const auto launcherTitle = QStringLiteral("Quor Vessa Launcher");
// The desktop's orange, for the state that asks for attention.
const QColor systemOrange = QColor::fromRgbF(1.0f, 0.584f, 0.0f);

// The small spinning indicator of work in progress, at 70 % of its usual size in a 14 by 14 frame.
class ActivityIndicator final : public QWidget {
public:
    ActivityIndicator() {
        setFixedSize(14, 14);
        timer.setInterval(80);
        // Eight steps of 80 ms make a full turn in 640 ms.
        connect(&timer, &QTimer::timeout, this, [this] {
            step = (step + 1) % spokes;
            update();
        });
    }

protected:
    // The timer runs while the widget is shown and stops when it hides, so an idle launcher is not
    // woken for it.
    void showEvent(QShowEvent*) override { timer.start(); }
    void hideEvent(QHideEvent*) override { timer.stop(); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // With the origin in the centre and the scale at 0.7, a spoke from 4 to 8 units reaches
        // from 2.8 to 5.6 pixels, inside the 7 there are to the edge.
        painter.translate(QRectF(rect()).center());
        painter.scale(0.7, 0.7);
        for (int spoke = 0; spoke < spokes; ++spoke) {
            // Counts how many steps ago the spoke was the leading one; adding the spoke count
            // keeps the remainder from going negative. At step 1, spoke 3 gives (1 - 3 + 8) % 8 =
            // 6 and an opacity of 1 - 0.8 * 6 / 8 = 0.4, while spoke 1 is fully opaque.
            const int age = (step - spoke + spokes) % spokes;
            painter.setPen(QPen(QuorPalette::withOpacity(QuorPalette::secondary(), 1.0 - 0.8 * age / spokes), 1.8,
                                Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -4), QPointF(0, -8));
            // The rotation adds up over the loop, 45 degrees a spoke.
            painter.rotate(360.0 / spokes);
        }
    }

private:
    static constexpr int spokes = 8;
    QTimer timer;
    int step = 0;
};

// A menu button without a frame or its own drawing: its label is the row it holds.
class LabelledMenuButton final : public QToolButton {
public:
    LabelledMenuButton() {
        // A press opens the menu at once; the button has no action of its own.
        setPopupMode(QToolButton::InstantPopup);
        setAutoRaise(true);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    // The base class would measure the button's own text and icon, which are not set here. The
    // layout's hint makes the button as wide as the row, and follows when a longer language name
    // is shown.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The base class is not called, so Qt draws neither a frame nor its menu arrow; the chevron in
    // the row takes the arrow's place.
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus())
            return;
        QPainter painter(this);
        paintFocusRing(painter, rect(), 5);
    }
};

// The symbol as a menu item's icon.
QIcon symbolIcon(const QString& name, const QColor& color) {
    constexpr int side = 16;
    QIcon icon;
    // Makes a 16 and a 32 pixel image for normal and high-density screens. The device pixel ratio
    // lets both be drawn in the same 16 by 16 coordinates.
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(side, side) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        Symbols::draw(painter, name, QRectF(0, 0, side, side), color, 14);
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

void LauncherView::toolbar(QHBoxLayout& row) {
    QLabel* title = textLabel(quorFont(11, QFont::Medium), QuorPalette::secondary());
    title->setText(launcherTitle);
    row.addWidget(title);
    row.addStretch();

    auto* activity = new ActivityIndicator;
    activity->setObjectName(QStringLiteral("activity"));
    // Its place stays when it hides, so that the status beside it never moves.
    QSizePolicy keepsItsPlace = activity->sizePolicy();
    keepsItsPlace.setRetainSizeWhenHidden(true);
    activity->setSizePolicy(keepsItsPlace);
    row.addWidget(activity);

    auto* status = new QWidget;
    // The parameter named row hides the layout helper, hence the global scope.
    auto* statusRow = ::row(status, 5);
    auto* dot = new Dot(5, systemOrange);
    statusRow->addWidget(dot, 0, Qt::AlignVCenter);
    QLabel* statusText = textLabel(quorFont(10), QuorPalette::secondary());
    statusText->setObjectName(QStringLiteral("connectionStatus"));
    statusRow->addWidget(statusText, 0, Qt::AlignVCenter);
    row.addWidget(status);

    auto* separator = new QWidget;
    separator->setFixedSize(1, 18);
    fill(separator, QuorPalette::line(), QuorPalette::ink());
    auto* separatorPlace = new QWidget;
    auto* separatorRow = ::row(separatorPlace, 0);
    separatorRow->setContentsMargins(10, 0, 10, 0);
    separatorRow->addWidget(separator);
    row.addWidget(separatorPlace);

    auto* languages = new LabelledMenuButton;
    languages->setObjectName(QStringLiteral("languageMenu"));
    const QFont labelFont = quorFont(11);
    languages->setFont(labelFont);
    setTextColor(languages, QuorPalette::ink());
    auto* labelRow = ::row(languages, 6);
    labelRow->setContentsMargins(focusRingRoom);
    auto* globe = new SymbolLabel(QStringLiteral("globe"));
    labelRow->addWidget(globe, 0, Qt::AlignVCenter);
    QLabel* current = textLabel(labelFont, QuorPalette::ink());
    // Inside a button a label would take the button's text colour.
    current->setForegroundRole(QPalette::WindowText);
    labelRow->addWidget(current, 0, Qt::AlignVCenter);
    auto* chevron = new SymbolLabel(QStringLiteral("chevron.down"));
    chevron->setPixelSize(8);
    chevron->setWeight(QFont::Normal);
    labelRow->addWidget(chevron, 0, Qt::AlignVCenter);
    // Without this the parts could take the mouse in place of the button that opens the menu.
    for (QWidget* part : {static_cast<QWidget*>(globe), static_cast<QWidget*>(current), static_cast<QWidget*>(chevron)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The button is the menu's parent because setMenu does not take ownership.
    auto* menu = new QMenu(languages);
    QList<QAction*> choices;
    for (const LauncherLanguage language : LauncherLanguage::allCases()) {
        QAction* choice = menu->addAction(language.name());
        // The code is stored with the action so that the redraw can find the current choice
        // without relying on the displayed name.
        choice->setData(language.rawValue());
        choices.append(choice);
        connect(choice, &QAction::triggered, this, [this, code = language.rawValue()] { setLanguageRaw(code); });
    }
    const QIcon checkmark = symbolIcon(QStringLiteral("checkmark"), QuorPalette::ink());
    languages->setMenu(menu);
    row.addWidget(languages);

    // The row must already belong to a widget here. The pointers, the list of actions and the icon
    // are copied in, as the locals end with this method.
    onRedraw(row.parentWidget(), [=, this] {
        const bool busy = anythingWorking();
        activity->setVisible(busy);
        const bool online = client.onlineVerified();
        dot->setColor(online ? QuorPalette::teal() : systemOrange);
        statusText->setText(t(online ? Copy::online : Copy::offline));
        const LauncherLanguage shown = language();
        current->setText(shown.name());
        // No language can be picked from the menu while work is running. The label fades with the
        // button through the disabled colour that setTextColor put in its palette.
        languages->setEnabled(!busy);
        languages->setAccessibleName(t(Copy::language));
        // The other choices get an empty icon, which clears the mark from the language shown
        // before.
        for (QAction* choice : choices)
            choice->setIcon(choice->data().toString() == shown.rawValue() ? checkmark : QIcon());
    });
}
