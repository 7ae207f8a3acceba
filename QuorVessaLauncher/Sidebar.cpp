/*
 * Builds the sidebar column: the brand, two destinations, a stretch, and a footer that holds
 * either a privacy note or the identity of the account. The widgets are made once, and the
 * function given to onRedraw at the end fills in their texts, selection and visibility from the
 * client's session and the current destination. A click assigns the new destination and touches no
 * item itself; the items take their look from present() in that redraw function.
 */
#include "Avatar.h"
#include "ContinuousRoundedRect.h"
#include "Dot.h"
#include "ElidedLabel.h"
#include "FocusRing.h"
#include "Initials.h"
#include "LauncherView.h"
#include "LeadingLabel.h"
#include "LicenseClient.h"
#include "QuorFont.h"
#include "QuorMark.h"
#include "QuorPalette.h"
#include "SymbolLabel.h"
#include "ViewLayout.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const auto productName = QStringLiteral("Quor Vessa");
const auto avatarFallbackName = QStringLiteral("Quor");
const auto ownerRole = QStringLiteral("owner");

QColor whiteAt(qreal opacity) {
    return QuorPalette::withOpacity(QuorPalette::white(), opacity);
}

// A destination of the sidebar: symbol, title and, while selected, a light background and a mint dot.
class SidebarItem final : public QAbstractButton {
public:
    explicit SidebarItem(const QString& symbol)
        : symbol(new SymbolLabel(symbol)), title(new QLabel), dot(new Dot(5, QuorPalette::mint())) {
        // The layout is set on the button, and adding the parts to it makes them the button's
        // children, so the parts created without a parent are deleted with it.
        auto* layout = row(this, 11);
        layout->setContentsMargins(12, 13, 12, 13);
        this->symbol->setPixelSize(14);
        this->symbol->setWeight(QFont::Medium);
        // A fixed symbol width lines up the titles whatever the symbol's shape: 12 of margin, 20
        // of symbol and 11 of spacing start each title at 43.
        this->symbol->setFixedWidth(20);
        title->setTextFormat(Qt::PlainText);
        // Inside a button a label would take the button's text colour.
        title->setForegroundRole(QPalette::WindowText);
        layout->addWidget(this->symbol, 0, Qt::AlignVCenter);
        layout->addWidget(title, 0, Qt::AlignVCenter);
        layout->addStretch();
        layout->addWidget(dot, 0, Qt::AlignVCenter);
        // The mouse passes through the parts, so that press and release belong to the button over
        // its whole area.
        for (QWidget* part :
             {static_cast<QWidget*>(this->symbol), static_cast<QWidget*>(title), static_cast<QWidget*>(dot)})
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The item can be reached with the Tab key, but a click does not give it focus, so
        // clicking does not bring up the focus ring.
        setFocusPolicy(Qt::TabFocus);
    }

    // Sets all that depends on the language or the selection together. The title is a separate
    // label and the button's own text stays empty, so screen readers need the accessible name set
    // here.
    void present(const QString& text, bool selected) {
        this->selected = selected;
        title->setText(text);
        title->setFont(quorFont(12, selected ? QFont::DemiBold : QFont::Normal));
        setAccessibleName(text);
        setTextColor(this, selected ? QuorPalette::white() : whiteAt(0.55));
        dot->setVisible(selected);
        // The background is drawn by paintEvent from the selected flag, so a change of the flag
        // needs a repaint of the button itself.
        update();
    }

    bool isSelected() const { return selected; }

    // The base button does not measure the layout inside it. With the fixed vertical policy, this
    // hint decides the item's height.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // Draws what lies behind the parts; the symbol, title and dot are child widgets and paint
    // themselves on top.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (selected)
            painter.fillPath(continuousRoundedRect(rect(), cornerRadius), whiteAt(0.08));
        if (hasFocus())
            paintFocusRing(painter, rect(), cornerRadius);
    }

private:
    static constexpr qreal cornerRadius = 10;

    SymbolLabel* symbol;
    QLabel* title;
    Dot* dot;
    bool selected = false;
};

} // namespace

void LauncherView::sidebar(QVBoxLayout& column) {
    // The items span the column and the footer sits at its foot.
    column.setAlignment(Qt::Alignment());

    auto* brand = new QWidget;
    auto* brandRow = row(brand, 11);
    brandRow->addWidget(new QuorMark(38), 0, Qt::AlignVCenter);
    auto* names = new QWidget;
    // The parameter named column hides the layout helper of the same name, so the helper is called
    // through the global scope.
    auto* nameColumn = ::column(names, 3);
    QLabel* product = textLabel(quorFont(18, QFont::DemiBold), QuorPalette::white());
    product->setText(productName);
    nameColumn->addWidget(product);
    QLabel* suite = textLabel(quorFont(8, QFont::Medium, 1.6), whiteAt(0.4));
    nameColumn->addWidget(suite);
    brandRow->addWidget(names, 0, Qt::AlignVCenter);
    brandRow->addStretch();
    column.addWidget(brand);
    column.addSpacing(46);

    QLabel* section = textLabel(quorFont(9, QFont::DemiBold, 1.2), whiteAt(0.35));
    column.addWidget(padded(section, 12, 0, 12, 13));

    auto* libraryItem = new SidebarItem(QStringLiteral("square.grid.2x2"));
    libraryItem->setObjectName(QStringLiteral("libraryItem"));
    auto* accountItem = new SidebarItem(QStringLiteral("person.crop.circle"));
    accountItem->setObjectName(QStringLiteral("accountItem"));
    // The box is kept so that the redraw can hide it whole: hiding the item alone would leave its
    // 5 pixels of bottom margin behind.
    QWidget* accountPlace = padded(accountItem, 0, 0, 0, 5);
    column.addWidget(padded(libraryItem, 0, 0, 0, 5));
    column.addWidget(accountPlace);
    // The target is copied into the handler, which outlives the loop. With the view as context,
    // the connection ends when the view does.
    for (auto [item, target] :
         {std::pair{libraryItem, Destination::library}, std::pair{accountItem, Destination::account}})
        connect(item, &QAbstractButton::clicked, this, [this, target] { assign(destination, target); });

    // The fixed spacing is the least gap above the footer; the stretch adds to it and can shrink
    // to nothing in a short window.
    column.addSpacing(28);
    column.addStretch(1);

    auto* footer = new QWidget;
    auto* footerColumn = ::column(footer, 14);
    footerColumn->setContentsMargins(12, 0, 12, 0);
    auto* sparkle = new SymbolLabel(QStringLiteral("sparkle"));
    sparkle->setPixelSize(22);
    sparkle->setWeight(QFont::Light);
    sparkle->setColor(QuorPalette::mint());
    footerColumn->addWidget(sparkle);
    LeadingLabel* slogan = wrappingLabel(quorFont(18, QFont::Medium), QuorPalette::white(), 4);
    footerColumn->addWidget(slogan);
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    fill(divider, whiteAt(0.1), QuorPalette::white());
    // The padding adds to the footer's own spacing of 14, so the line has 14 + 6 = 20 pixels free
    // above and below it.
    footerColumn->addWidget(padded(divider, 0, 6, 0, 6));

    auto* privacy = new QWidget;
    privacy->setObjectName(QStringLiteral("privacyNote"));
    auto* privacyRow = row(privacy, 6);
    auto* lock = new SymbolLabel(QStringLiteral("lock.shield"));
    lock->setPixelSize(10);
    lock->setColor(whiteAt(0.4));
    privacyRow->addWidget(lock, 0, Qt::AlignTop);
    LeadingLabel* privacyText = wrappingLabel(quorFont(10), whiteAt(0.4));
    privacyRow->addWidget(privacyText, 1);
    footerColumn->addWidget(privacy);

    auto* identity = new QWidget;
    identity->setObjectName(QStringLiteral("sidebarIdentity"));
    auto* identityRow = row(identity, 10);
    auto* avatar = new Avatar(31, quorFont(11, QFont::DemiBold), QuorPalette::mint(), 0.12);
    avatar->setObjectName(QStringLiteral("sidebarAvatar"));
    identityRow->addWidget(avatar, 0, Qt::AlignVCenter);
    auto* lines = new QWidget;
    auto* lineColumn = ::column(lines, 4);
    auto* accountName = new ElidedLabel(quorFont(11, QFont::DemiBold));
    accountName->setObjectName(QStringLiteral("sidebarName"));
    setTextColor(accountName, QuorPalette::white());
    lineColumn->addWidget(accountName);
    QLabel* role = textLabel(quorFont(10), whiteAt(0.45));
    role->setObjectName(QStringLiteral("sidebarRole"));
    lineColumn->addWidget(role);
    // The stretch gives the name and role the width left over beside the avatar.
    identityRow->addWidget(lines, 1, Qt::AlignVCenter);
    footerColumn->addWidget(identity);
    column.addWidget(footer);

    // The widget pointers are captured by value, because these locals end with the function while
    // the widgets live on in the column's widget. The column must therefore already belong to a
    // widget when this method is called.
    onRedraw(column.parentWidget(), [=, this] {
        suite->setText(t(Copy::vessaSuite));
        // The default case mapping whatever the language: Georgian comes out in its Mtavruli capitals.
        section->setText(t(Copy::workspace).toUpper());
        // The session is read afresh on every redraw and may be absent; its fields are used below
        // only inside the check for it.
        const std::optional<LicenseSession>& session = client.session();
        libraryItem->present(t(session ? Copy::library : Copy::access), destination == Destination::library);
        accountItem->present(t(Copy::account), destination == Destination::account);
        accountPlace->setVisible(session.has_value());
        slogan->setPlainText(t(Copy::allInOne));
        privacyText->setPlainText(t(Copy::privacyNote));
        // The note and the identity take opposite conditions, so exactly one of them is set to
        // show in the footer.
        privacy->setVisible(!session);
        identity->setVisible(session.has_value());
        if (session) {
            // An account without a name still gets initials, taken from the fallback; the name
            // line beside them stays empty.
            avatar->setText(initials(session->name.isEmpty() ? avatarFallbackName : session->name));
            accountName->setFullText(session->name);
            role->setText(t(Copy::owner));
            // The match is exact, including case. For another role the line is hidden rather than
            // showing the raw value.
            role->setVisible(session->role == ownerRole);
        }
    });
}
