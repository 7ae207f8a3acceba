/*
 * Builds the card of one product: title, description and tags beside the artwork, and under a
 * divider a row that shows either the installer's progress or the installed state with its
 * buttons. The card keeps only the product's ID and looks the product up in the client's list at
 * each redraw and each install click, so it follows a list that was reloaded in between. Fill,
 * artwork and outline take their curve from the same function, which makes their edges meet.
 */
#include "CapsuleTag.h"
#include "ContinuousRoundedRect.h"
#include "DeviceIdentity.h"
#include "ElidedLabel.h"
#include "LauncherView.h"
#include "LeadingLabel.h"
#include "LicenseClient.h"
#include "ProductInstaller.h"
#include "QuorButton.h"
#include "QuorFont.h"
#include "QuorMark.h"
#include "QuorPalette.h"
#include "SymbolLabel.h"
#include "VessaArtwork.h"
#include "ViewLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

constexpr qreal cardRadius = 18;
constexpr int artworkWidth = 235;

QPainterPath cardShape(const QRectF& rect) {
    return continuousRoundedRect(rect, cardRadius);
}

// The card's outline, laid over everything the card holds.
class CardOutline final : public QWidget {
public:
    explicit CardOutline(QWidget* card) : QWidget(card) {
        // The outline covers the whole card and would otherwise take the clicks meant for the
        // buttons beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QuorPalette::withOpacity(QuorPalette::line(), 0.65), 1));
        // A pen one pixel wide is centred on its path, so the path is moved in by half a pixel. On
        // a card 400 wide it runs from 0.5 to 399.5 and the line fills the outermost pixels, where
        // an unmoved path would lose half of it outside the widget.
        painter.drawPath(cardShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

// White, clipped to its rounded shape: the artwork in its corner is cut by the same curve.
class ProductCardBox final : public QWidget {
public:
    ProductCardBox() : outline(new CardOutline(this)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(cardShape(rect()), QuorPalette::white());
    }
    // The outline is in no layout, so it is sized here by hand. It was created before the card's
    // content and therefore starts below it, until raise() puts it on top.
    void resizeEvent(QResizeEvent* event) override {
        outline->setGeometry(rect());
        outline->raise();
        QWidget::resizeEvent(event);
    }

private:
    CardOutline* outline;
};

// The artwork of the card's top-right corner, clipped to the card's shape.
class CardArtwork final : public QWidget {
public:
    CardArtwork() {
        setFixedWidth(artworkWidth);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The card is two levels up because productCard places the artwork in the top row and that
        // row in the card. Another container in between would make this the wrong widget.
        const QWidget* card = parentWidget()->parentWidget();
        const QPoint offset = mapTo(card, QPoint(0, 0));
        // The card's shape is moved into the artwork's own coordinates. On a card 900 wide with
        // the artwork starting at x = 665, the shape shifts left by 665 and its right edge falls
        // at 235, the artwork's own right edge, so the rounded corner cuts the picture.
        painter.setClipPath(cardShape(QRectF(card->rect()).translated(-offset)));
        VessaArtwork::paint(painter, size());
    }
};

// Holds a view in the place of another one, at the height that one would have at the same width, the view
// centred in it: the card keeps its height when an installation starts and ends.
class StandIn final : public QWidget {
public:
    // The content becomes a child of this widget, while the replaced view is only measured. That
    // view has to outlive this one and needs a layout by the time a height is first asked for.
    StandIn(QWidget* content, QWidget* replaced) : content(content), replaced(replaced) { content->setParent(this); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The layout is asked directly, which works while the replaced view is hidden. With
        // content 30 high and a replaced view needing 44 at this width, the answer is 44. The
        // content's own height wins if it is the larger.
        return std::max(content->sizeHint().height(), replaced->layout()->totalHeightForWidth(width));
    }
    QSize sizeHint() const override {
        return {content->sizeHint().width(), heightForWidth(content->sizeHint().width())};
    }
    QSize minimumSizeHint() const override { return content->minimumSizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override {
        // In a height of 44, content that wants 30 is placed at y = 7. With less room than it
        // wants, it is cut down to that room and starts at 0.
        const int contentHeight = std::min(content->sizeHint().height(), height());
        content->setGeometry(0, (height() - contentHeight) / 2, width(), contentHeight);
    }

private:
    QWidget* content;
    QWidget* replaced;
};

// Returns the text and hands the symbol back through the reference, so that the redraw callback
// can change both. The trailing stretch keeps the pair at the left.
QLabel* stateSymbolText(QHBoxLayout* layout, SymbolLabel*& symbol) {
    symbol = new SymbolLabel;
    symbol->setPixelSize(11);
    layout->addWidget(symbol);
    QLabel* text = textLabel(quorFont(11, QFont::Medium), QuorPalette::secondary());
    layout->addWidget(text);
    layout->addStretch(1);
    return text;
}

} // namespace

// Only the structure is made here, and the texts and states come from the callback at the end. The
// card is returned without a parent, and the layout that libraryView adds it to takes it over.
QWidget* LauncherView::productCard(const QString& productID) {
    auto* card = new ProductCardBox;
    card->setObjectName(QStringLiteral("productCard"));
    card->setProperty("productID", productID);
    auto* cardColumn = column(card, 0);

    auto* top = new QWidget;
    top->setMinimumHeight(234);
    auto* topRow = row(top, 0);
    cardColumn->addWidget(top);

    auto* information = new QWidget;
    information->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* informationColumn = column(information, 18);
    informationColumn->setContentsMargins(28, 28, 28, 28);
    topRow->addWidget(information, 1);
    topRow->addWidget(new CardArtwork);

    auto* title = new QWidget;
    auto* titleRow = row(title, 13);
    titleRow->addWidget(new QuorMark(49));
    auto* names = new QWidget;
    auto* namesColumn = column(names, 4);
    // The catalog's texts may be of any length: each line ends in an ellipsis rather than widen the card.
    auto* name = new ElidedLabel(quorFont(24, QFont::DemiBold, -0.5));
    setTextColor(name, QuorPalette::ink());
    name->setObjectName(QStringLiteral("name"));
    auto* version = new ElidedLabel(quorFont(11));
    setTextColor(version, QuorPalette::secondary());
    version->setObjectName(QStringLiteral("version"));
    namesColumn->addWidget(name);
    namesColumn->addWidget(version);
    titleRow->addWidget(names, 1);
    informationColumn->addWidget(title);

    LeadingLabel* description = wrappingLabel(quorFont(13), QuorPalette::secondary(), 5);
    description->setObjectName(QStringLiteral("description"));
    informationColumn->addWidget(description);

    auto* tags = new QWidget;
    auto* tagRow = row(tags, 8);
    auto* design = new CapsuleTag({}, QStringLiteral("pencil.tip"), QuorPalette::teal());
    auto* trace = new CapsuleTag({}, QStringLiteral("point.3.connected.trianglepath.dotted"), QuorPalette::teal());
    auto* control = new CapsuleTag({}, QStringLiteral("slider.horizontal.3"), QuorPalette::teal());
    for (CapsuleTag* tag : {design, trace, control})
        tagRow->addWidget(tag);
    tagRow->addStretch(1);
    informationColumn->addWidget(tags);
    // Takes the spare height when the texts need less than the top row's minimum, so that they
    // stay at the upper edge.
    informationColumn->addStretch(1);

    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    fill(divider, QuorPalette::withOpacity(QuorPalette::line(), 0.6), QuorPalette::ink());
    cardColumn->addWidget(divider);

    auto* actions = new QWidget;
    auto* actionRow = row(actions, 15);
    actionRow->setContentsMargins(28, 20, 28, 20);
    cardColumn->addWidget(actions);

    // While the installer works: its step, the percentage and a bar.
    auto* progress = new QWidget;
    auto* progressColumn = column(progress, 7);
    auto* statusLine = new QWidget;
    auto* statusRow = row(statusLine, 8);
    QLabel* status = textLabel(quorFont(11, QFont::Medium), QuorPalette::ink());
    status->setObjectName(QStringLiteral("status"));
    QLabel* percent = textLabel(quorMonospacedFont(10), QuorPalette::ink());
    percent->setObjectName(QStringLiteral("percentage"));
    statusRow->addWidget(status);
    statusRow->addStretch(1);
    statusRow->addWidget(percent);
    progressColumn->addWidget(statusLine);
    auto* bar = new QProgressBar;
    // A thousand steps let the bar move in tenths of a percent, finer than the whole percentages
    // beside it.
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    QPalette barColours = bar->palette();
    barColours.setColor(QPalette::Highlight, QuorPalette::teal());
    bar->setPalette(barColours);
    progressColumn->addWidget(bar);

    // Otherwise: the installed state, the availability and the buttons.
    auto* stateView = new QWidget;
    stateView->setObjectName(QStringLiteral("state"));
    // stateView has no layout yet. It gets one just below, before StandIn is first asked for a
    // height.
    auto* progressView = new StandIn(progress, stateView);
    progressView->setObjectName(QStringLiteral("progress"));
    auto* stateRow = row(stateView, 15);
    auto* lines = new QWidget;
    auto* linesColumn = column(lines, 6);
    auto* stateLine = new QWidget;
    SymbolLabel* stateSymbol = nullptr;
    QLabel* stateText = stateSymbolText(row(stateLine, 6), stateSymbol);
    stateText->setObjectName(QStringLiteral("installedState"));
    LeadingLabel* availability = wrappingLabel(quorFont(10), QuorPalette::secondary());
    availability->setObjectName(QStringLiteral("availability"));
    linesColumn->addWidget(stateLine);
    linesColumn->addWidget(availability);
    stateRow->addWidget(lines, 1);
    auto* installButton = new QuorButton(QuorPrimaryStyle{false});
    installButton->setObjectName(QStringLiteral("install"));
    auto* reinstallButton = new QuorButton(QuorSecondaryStyle{false});
    reinstallButton->setObjectName(QStringLiteral("reinstall"));
    auto* openButton = new QuorButton(QuorPrimaryStyle{false});
    openButton->setObjectName(QStringLiteral("open"));
    for (QuorButton* button : {installButton, reinstallButton, openButton})
        stateRow->addWidget(button);

    // Both views get the same stretch, but the callback shows one at a time, so the visible one
    // has the whole row.
    actionRow->addWidget(progressView, 1);
    actionRow->addWidget(stateView, 1);

    // Returns a copy, which stays valid when the client's list changes, or nothing once the
    // product has left the list.
    const auto currentProduct = [this, productID]() -> std::optional<CatalogProduct> {
        for (const CatalogProduct& product : client.products())
            if (product.id == productID)
                return product;
        return std::nullopt;
    };
    connect(installButton, &QAbstractButton::clicked, this, [this, currentProduct] {
        if (const auto product = currentProduct())
            install(*product);
    });
    // Reinstalling runs the same installation as the first one. If the product has meanwhile gone
    // from the list, the click does nothing.
    connect(reinstallButton, &QAbstractButton::clicked, this, [this, currentProduct] {
        if (const auto product = currentProduct())
            install(*product);
    });
    connect(openButton, &QAbstractButton::clicked, this, [this] { openInstalled(); });

    onRedraw(card, [=, this] {
        const std::optional<CatalogProduct> product = currentProduct();
        // A product missing from the list leaves the card as it last was. libraryView removes the
        // card when it sees that the IDs have changed.
        if (!product)
            return;
        name->setFullText(product->name);
        version->setFullText(t(Copy::version, product->version));
        description->setPlainText(t(Copy::productDescription));
        design->setText(t(Copy::design));
        trace->setText(t(Copy::trace));
        control->setText(t(Copy::control));

        const bool installing = installer.busy();
        progressView->setVisible(installing);
        stateView->setVisible(!installing);
        if (installing) {
            status->setText(installerStatus());
            percent->setText(percentage(installer.progress()));
            // The bar rounds where the percentage truncates: a progress of 0.4567 gives 457 of
            // 1000 beside 45%. Clamping first keeps the value within the bar's range.
            bar->setValue(int(std::lround(clampedProgress(installer.progress()) * 1000)));
            // The state view keeps the texts and buttons of its last update while it is hidden,
            // and StandIn goes on measuring those.
            return;
        }

        const bool installed = ProductInstaller::installedURL(QStringLiteral("full")).has_value();
        const bool available = downloadAvailable(*product);
        const QColor stateColor = installed ? QuorPalette::teal() : QuorPalette::secondary();
        stateSymbol->setSymbol(installed ? QStringLiteral("checkmark.circle.fill")
                                         : QStringLiteral("arrow.down.circle"));
        stateSymbol->setColor(stateColor);
        stateText->setText(t(installed ? Copy::installed : Copy::notInstalled));
        setTextColor(stateText, stateColor);
        availability->setPlainText(
            available ? t(DeviceIdentity::architecture() == u"arm64" ? Copy::appleSilicon : Copy::intel)
                      : t(Copy::downloadUnavailable));

        // Opening needs the verified connection as much as installing does. Installing and
        // reinstalling also need an available download.
        const bool actionsAllowed = !anythingWorking() && client.onlineVerified();
        installButton->setLabel(t(Copy::install), QStringLiteral("arrow.down.to.line"));
        reinstallButton->setLabel({}, QStringLiteral("arrow.down.to.line"));
        // This button shows a symbol alone, so the tooltip and the accessible name supply the word
        // for it.
        reinstallButton->setToolTip(t(Copy::update));
        reinstallButton->setAccessibleName(t(Copy::update));
        openButton->setLabel(t(Copy::open), QStringLiteral("arrow.up.right"));
        // Visibility follows the installed state alone: either install is shown, or reinstall and
        // open together. A button that cannot be used at the moment is disabled below instead of
        // hidden.
        installButton->setVisible(!installed);
        reinstallButton->setVisible(installed);
        openButton->setVisible(installed);
        installButton->setEnabled(actionsAllowed && available);
        reinstallButton->setEnabled(actionsAllowed && available);
        openButton->setEnabled(actionsAllowed);
    });
    return card;
}
