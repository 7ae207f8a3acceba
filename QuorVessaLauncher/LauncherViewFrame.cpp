/*
 * Builds the launcher's widget tree up front and from then on changes visibility, text and focus.
 * buildFrame sets a fixed sidebar beside a toolbar and a scrolling page, puts the page's top-level
 * views into one layout and keeps pointers to them in content. switchContent shows or hides those
 * views from the current state, and presentArrivals then reacts to what is newly visible, so it
 * has to run after switchContent. The builder methods return widgets whose texts are set in
 * callbacks given to onRedraw, which read the state afresh each time.
 */
#include "ContinuousRoundedRect.h"
#include "LauncherView.h"
#include "LeadingLabel.h"
#include "LicenseClient.h"
#include "PlainButton.h"
#include "ProductInstaller.h"
#include "QuorButton.h"
#include "QuorCard.h"
#include "QuorFont.h"
#include "QuorPalette.h"
#include "SymbolLabel.h"
#include "ViewLayout.h"
#include "WrappingBox.h"

#include <QLabel>

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int sidebarWidth = 238;
constexpr int contentWidth = 1120;

const QColor errorIcon = QColor::fromRgbF(0.68f, 0.33f, 0.18f);
const QColor errorInk = QColor::fromRgbF(0.48f, 0.25f, 0.17f);
const QColor errorFill = QColor::fromRgbF(0.98f, 0.92f, 0.87f);

// The toolbar row: paper, with a hairline laid over its bottom edge.
class ToolbarRow final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Only the line is painted here, and the paper shows through from the window behind. The last
    // pixel row is height() - 1: at a height of 60 the line lies at y = 59.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), QuorPalette::withOpacity(QuorPalette::line(), 0.5));
    }
};

// The error banner's rounded fill.
class BannerBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(rect(), 12), errorFill);
    }
};

// The scrolling page. The vertical bar shows only while the content overflows, and its width stays reserved
// while it is hidden, so that the content keeps its width and place whether the bar shows or not. The page
// itself is no stop of the Tab key: the focus goes straight to the controls it holds.
class Page final : public QScrollArea {
public:
    Page() {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setFocusPolicy(Qt::NoFocus);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll area has no signal for its bar coming or going, so the bar's own events are
        // watched.
        verticalScrollBar()->installEventFilter(this);
        // No show or hide event has arrived yet, so the first margin is set by hand.
        reserveBarWidth();
    }

protected:
    // ShowToParent and HideToParent follow the bar's own visibility flag, so they arrive even
    // while the window is not on screen. The call to the base class has to stay: QScrollArea uses
    // this same filter to notice that its content has changed size.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == verticalScrollBar() &&
            (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
            reserveBarWidth();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // Either the bar or an equal right margin takes the width: with an extent of 16 in an area 400
    // wide, the content gets 384 both ways. isVisibleTo is asked because isVisible would be false
    // for as long as the window is not shown.
    void reserveBarWidth() {
        const bool barShown = verticalScrollBar()->isVisibleTo(this);
        const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        setViewportMargins(0, 0, barShown ? 0 : barWidth, 0);
    }
};

} // namespace

// Creates the views and fills content. switchContent, presentArrivals and dismissBanner
// dereference those pointers without a test, so this has to run before any of them.
void LauncherView::buildFrame() {
    fill(this, QuorPalette::paper(), QuorPalette::ink());
    // A copy is changed and set back, which leaves the other colour roles as they are. Child
    // widgets inherit the highlight, the colour behind selected text, unless they set their own.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, QuorPalette::teal());
    setPalette(tinted);

    auto* root = row(this, 0);

    auto* sidebarColumn = new QWidget;
    sidebarColumn->setObjectName(QStringLiteral("sidebar"));
    sidebarColumn->setFixedWidth(sidebarWidth);
    fill(sidebarColumn, QuorPalette::navy(), Qt::white);
    auto* sidebarLayout = column(sidebarColumn, 0);
    sidebarLayout->setContentsMargins(20, 43, 20, 28);
    sidebarLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sidebar(*sidebarLayout);
    root->addWidget(sidebarColumn);

    auto* mainColumn = new QWidget;
    auto* mainLayout = column(mainColumn, 0);
    // The sidebar's width is fixed and this column has the only stretch, so it takes up all the
    // width the window gains or loses.
    root->addWidget(mainColumn, 1);

    auto* toolbarRow = new ToolbarRow;
    toolbarRow->setObjectName(QStringLiteral("toolbar"));
    auto* toolbarLayout = row(toolbarRow, 8);
    toolbarLayout->setContentsMargins(32, 20, 32, 16);
    toolbar(*toolbarLayout);
    mainLayout->addWidget(toolbarRow);

    // The toolbar stays outside the page, so it keeps its place while the content scrolls.
    auto* scroll = new Page;
    content.page = scroll;
    mainLayout->addWidget(scroll, 1);

    auto* scrolled = new WrappingBox;
    fill(scrolled, QuorPalette::paper(), QuorPalette::ink());
    auto* centring = row(scrolled, 0);
    auto* contentColumn = new QWidget;
    contentColumn->setObjectName(QStringLiteral("content"));
    contentColumn->setMaximumWidth(contentWidth);
    // At most the content width, centred in the width there is.
    centring->addStretch(1);
    // With stretches of 1, 1000 and 1 the column gets nearly all the width until it reaches its
    // maximum of 1120. Beyond that the outer stretches share the rest: a row 1320 wide leaves 100
    // on each side.
    centring->addWidget(contentColumn, 1000);
    centring->addStretch(1);
    // The scroll area becomes the owner of the widget here. QScrollArea asks for the widget's
    // layout to be in place before this call.
    scroll->setWidget(scrolled);

    auto* items = column(contentColumn, 24);
    items->setContentsMargins(32, 32, 32, 32);

    content.errorBanner = errorBanner();
    content.approvalNotice = approvalNotice();
    content.startup = startupView();

    content.authentication = new QWidget;
    column(content.authentication, 26)->addWidget(authenticationView());
    // The lookup goes by object name, so the name given to the field in authenticationView has to
    // match. It also relies on addWidget having already made that view a child of
    // content.authentication.
    content.emailInput = content.authentication->findChild<QLineEdit*>(QStringLiteral("emailInput"));

    content.workspace = new QWidget;
    auto* workspaceItems = column(content.workspace, 24);
    content.connectionBanner = connectionBanner();
    content.library = libraryView();
    content.account = accountView();
    workspaceItems->addWidget(content.connectionBanner);
    workspaceItems->addWidget(content.library);
    workspaceItems->addWidget(content.account);

    // The order of this list is the order on the page. A box layout gives hidden widgets neither
    // room nor spacing, so switchContent can swap views without touching the layout.
    for (QWidget* item :
         {content.errorBanner, content.approvalNotice, content.startup, content.authentication, content.workspace})
        items->addWidget(item);
    // Takes the spare height when the page is taller than its views, which keeps them at the top.
    items->addStretch(1);
}

// Exactly one of startup, authentication and workspace is shown: the first until startupComplete,
// then one of the other two depending on the session. The error banner and the approval notice are
// independent of that and can stand above any of them.
void LauncherView::switchContent() {
    content.errorBanner->setVisible(errorText.has_value());
    content.approvalNotice->setVisible(client.approvalPending());
    const bool signedIn = client.session().has_value();
    content.startup->setVisible(!startupComplete);
    content.authentication->setVisible(startupComplete && !signedIn);
    content.workspace->setVisible(startupComplete && signedIn);
    // These last three lie inside the workspace. Their flags are set even while it is hidden and
    // take effect once it shows.
    content.connectionBanner->setVisible(!client.onlineVerified());
    content.library->setVisible(destination == Destination::library);
    content.account->setVisible(destination == Destination::account);
}

// Compares the state with what the previous call remembered and acts only on a change. Without
// that memory each call would pull the focus back to the email field or the page back to its top
// while the user is busy elsewhere.
void LauncherView::presentArrivals() {
    const bool signIn = content.authentication->isVisibleTo(this);
    if (signIn && !signInShown)
        content.emailInput->setFocus(Qt::OtherFocusReason);
    signInShown = signIn;
    // The banner stands first on the page: the page's top shows it.
    if (errorText && errorText != shownErrorText)
        content.page->verticalScrollBar()->setValue(content.page->verticalScrollBar()->minimum());
    // Stored even when there is no error: after a call with none, the same text coming again
    // differs from the remembered value and scrolls the page up once more.
    shownErrorText = errorText;
}

// Moves the focus out of the banner before the error is cleared. In the other order the banner
// could hide with the focus still inside it, and Qt would then pass the focus on by itself.
void LauncherView::dismissBanner() {
    QWidget* focused = focusWidget();
    if (focused && content.errorBanner->isAncestorOf(focused)) {
        // Not the Tab key's way on: that would select the text of a field it lands in.
        for (QWidget* next = focused->nextInFocusChain(); next != focused; next = next->nextInFocusChain()) {
            // The focus chain is a ring through the whole window, including hidden widgets and
            // those outside this view, so each candidate is tested. If the walk comes back to its
            // start, nothing was suitable and the focus stays where it is.
            if (isAncestorOf(next) && !content.errorBanner->isAncestorOf(next) && next->isVisibleTo(this) &&
                next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)) {
                next->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    assign(errorText, std::nullopt);
}

QWidget* LauncherView::header(Copy title, std::optional<Copy> subtitle) {
    auto* box = new QWidget;
    auto* lines = column(box, 9);
    LeadingLabel* titleLine = wrappingLabel(quorFont(30, QFont::DemiBold, -0.7), QuorPalette::ink());
    lines->addWidget(titleLine);
    LeadingLabel* subtitleLine = nullptr;
    if (subtitle) {
        subtitleLine = wrappingLabel(quorFont(12), QuorPalette::secondary(), 4);
        lines->addWidget(subtitleLine);
    }
    // The Copy values are captured rather than finished texts, so t is asked again at each redraw.
    // subtitleLine is non-null exactly when subtitle holds a value, so its test also guards
    // *subtitle.
    onRedraw(box, [this, titleLine, subtitleLine, title, subtitle] {
        titleLine->setPlainText(t(title));
        if (subtitleLine)
            subtitleLine->setPlainText(t(*subtitle));
    });
    return box;
}

QWidget* LauncherView::errorBanner() {
    auto* banner = new BannerBox;
    banner->setObjectName(QStringLiteral("errorBanner"));
    setTextColor(banner, errorInk);
    auto* layout = row(banner, 11);
    layout->setContentsMargins(16, 16, 16, 16);

    auto* icon = new SymbolLabel(QStringLiteral("exclamationmark.circle.fill"));
    icon->setPixelSize(16);
    icon->setColor(errorIcon);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QWidget;
    auto* textColumn = column(texts, 4);
    QLabel* title = textLabel(quorFont(12, QFont::DemiBold), errorInk);
    LeadingLabel* message = wrappingLabel(quorFont(11), errorInk, 3);
    message->setObjectName(QStringLiteral("errorText"));
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textColumn->addWidget(title);
    textColumn->addWidget(message);
    layout->addWidget(texts, 1, Qt::AlignTop);
    layout->addSpacing(6);

    auto* dismiss = new PlainButton(quorFont(10), errorInk);
    dismiss->setObjectName(QStringLiteral("dismiss"));
    // The symbol is small; the place to press is not.
    dismiss->setMinimumSize(24, 24);
    connect(dismiss, &QAbstractButton::clicked, this, &LauncherView::dismissBanner);
    layout->addWidget(dismiss, 0, Qt::AlignTop);

    onRedraw(banner, [this, title, message, dismiss] {
        title->setText(t(Copy::error));
        // A redraw without an error finds errorText empty, and value_or then clears the message.
        message->setPlainText(errorText.value_or(QString()));
        // The tooltip has to be set before setLabel, which takes the accessible name from it when
        // the label has no text.
        dismiss->setToolTip(t(Copy::dismiss));
        dismiss->setLabel({}, QStringLiteral("xmark"));
    });
    return banner;
}

QWidget* LauncherView::approvalNotice() {
    auto* notice = new QWidget;
    auto* layout = row(notice, 12);
    auto* icon = new SymbolLabel(QStringLiteral("clock.badge.checkmark"));
    icon->setPixelSize(18);
    icon->setColor(QuorPalette::teal());
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QWidget;
    auto* textColumn = column(texts, 5);
    QLabel* title = textLabel(quorFont(14, QFont::DemiBold), QuorPalette::ink());
    LeadingLabel* body = wrappingLabel(quorFont(12), QuorPalette::secondary());
    textColumn->addWidget(title);
    textColumn->addWidget(body);
    layout->addWidget(texts, 1, Qt::AlignTop);

    // From here on the card stands for the notice: it carries the name and the redraw callback,
    // and its visibility is what switchContent sets.
    QWidget* card = quorCard(notice, 20);
    card->setObjectName(QStringLiteral("approvalNotice"));
    onRedraw(card, [this, title, body] {
        title->setText(t(Copy::approvalTitle));
        body->setPlainText(t(Copy::approvalBody));
    });
    return card;
}

QWidget* LauncherView::connectionBanner() {
    auto* banner = new QWidget;
    setTextColor(banner, QuorPalette::secondary());
    auto* layout = row(banner, 12);
    auto* icon = new SymbolLabel(QStringLiteral("wifi.exclamationmark"));
    icon->setPixelSize(19);
    layout->addWidget(icon);
    LeadingLabel* text = wrappingLabel(quorFont(11), QuorPalette::secondary(), 3);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    auto* retry = new QuorButton(QuorSecondaryStyle{true});
    retry->setObjectName(QStringLiteral("retry"));
    connect(retry, &QAbstractButton::clicked, this, [this] { bootstrap(); });
    layout->addWidget(retry);

    QWidget* card = quorCard(banner, 17);
    card->setObjectName(QStringLiteral("connectionBanner"));
    onRedraw(card, [this, text, retry] {
        text->setPlainText(t(Copy::onlineRequired));
        retry->setLabel(t(Copy::retry));
        // Disabled while other work runs, so that a press does not start bootstrap on top of it.
        retry->setEnabled(!anythingWorking());
    });
    return card;
}
