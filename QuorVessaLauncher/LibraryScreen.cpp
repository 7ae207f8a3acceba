/*
 * Builds the library screen and keeps it current from one redraw callback, which makes the product
 * cards anew when the list of product IDs changes and otherwise leaves them to update themselves.
 * The remaining methods serve those cards: they word the installer's step, bound its progress,
 * decide whether a download can be offered, and install or open the application. Refreshing,
 * installing and opening are passed to perform as functions that return a coroutine task.
 */
#include "DeviceIdentity.h"
#include "LauncherView.h"
#include "LeadingLabel.h"
#include "LicenseClient.h"
#include "PlainButton.h"
#include "ProductInstaller.h"
#include "QuorCard.h"
#include "QuorFont.h"
#include "QuorPalette.h"
#include "ServiceSettings.h"
#include "SymbolLabel.h"
#include "URLComponents.h"
#include "ViewLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The download check, the installation and the opening all use this value. productCard writes the
// same literal when it looks for an installed copy, so the two have to change together.
const QString edition = QStringLiteral("full");

QStringList productIDs(const QList<CatalogProduct>& products) {
    QStringList ids;
    for (const CatalogProduct& product : products)
        ids.append(product.id);
    return ids;
}

} // namespace

QWidget* LauncherView::libraryView() {
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("library"));
    auto* layout = column(screen, 24);
    layout->addWidget(header(Copy::readyToCreate, Copy::productsBody));

    auto* section = new QWidget;
    auto* sectionRow = row(section, 8);
    sectionRow->setContentsMargins(0, 7, 0, 0);
    QLabel* caption = textLabel(quorFont(10, QFont::DemiBold, 1.5), QuorPalette::secondary());
    sectionRow->addWidget(caption);
    sectionRow->addStretch(1);
    auto* refresh = new PlainButton(quorFont(11), QuorPalette::secondary());
    refresh->setObjectName(QStringLiteral("refresh"));
    // The inner lambda is no coroutine itself. It only returns the task of refreshWorkspace, so
    // nothing depends on its captures once it has returned.
    connect(refresh, &QAbstractButton::clicked, this, [this] { perform([this] { return refreshWorkspace(); }); });
    sectionRow->addWidget(refresh);
    layout->addWidget(section);

    // The cards, one per product in catalog order, rebuilt when the products' identities change.
    auto* cards = new QWidget;
    auto* cardColumn = column(cards, 24);
    layout->addWidget(cards);

    auto* empty = new QWidget;
    setTextColor(empty, QuorPalette::secondary());
    auto* emptyColumn = column(empty, 14);
    emptyColumn->setContentsMargins(0, 60, 0, 60);
    auto* emptySymbol = new SymbolLabel(QStringLiteral("square.stack.3d.up"));
    emptySymbol->setPixelSize(30);
    emptySymbol->setWeight(QFont::Light);
    emptyColumn->addWidget(emptySymbol, 0, Qt::AlignHCenter);
    LeadingLabel* emptyText = wrappingLabel(quorFont(13), QuorPalette::secondary());
    emptyText->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(emptyText);
    QWidget* emptyCard = quorCard(empty, 24);
    emptyCard->setObjectName(QStringLiteral("catalogEmpty"));
    layout->addWidget(emptyCard);

    auto* footer = new QWidget;
    const QColor footerColor = QuorPalette::withOpacity(QuorPalette::secondary(), 0.8);
    setTextColor(footer, footerColor);
    auto* footerRow = row(footer, 7);
    auto* lock = new SymbolLabel(QStringLiteral("lock.shield"));
    lock->setPixelSize(11);
    footerRow->addWidget(lock);
    QLabel* privacy = textLabel(quorFont(10), footerColor);
    footerRow->addWidget(privacy);
    footerRow->addStretch(1);
    QLabel* processor = textLabel(quorFont(10), footerColor);
    processor->setObjectName(QStringLiteral("processor"));
    footerRow->addWidget(processor);
    layout->addWidget(footer);

    LeadingLabel* note = wrappingLabel(quorFont(11), QuorPalette::secondary(), 3);
    layout->addWidget(note);

    // The callback's captures are constant copies, so the list that has to last from one redraw to
    // the next lives behind a shared pointer. It starts empty, so the first redraw with products
    // builds their cards.
    auto shownIDs = std::make_shared<QStringList>();
    onRedraw(screen, [=, this] {
        caption->setText(t(Copy::yourApplications));
        refresh->setLabel(t(Copy::refresh), QStringLiteral("arrow.clockwise"));
        refresh->setEnabled(!anythingWorking());

        const QList<CatalogProduct>& products = client.products();
        // The IDs are compared in order: going from a, b to b, a rebuilds the cards. A new name or
        // version under the same ID does not, since the card reads those at its own redraw.
        if (const QStringList ids = productIDs(products); ids != *shownIDs) {
            // takeAt hands over the layout item, which does not own its widget, so both are
            // deleted.
            while (QLayoutItem* item = cardColumn->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            for (const QString& id : ids)
                cardColumn->addWidget(productCard(id));
            *shownIDs = ids;
        }
        cards->setVisible(!products.isEmpty());
        // Until catalogLoaded is set, an empty list shows neither cards nor this notice, so the
        // screen does not claim an empty catalog too early.
        emptyCard->setVisible(catalogLoaded && products.isEmpty());
        emptyText->setPlainText(t(Copy::catalogEmpty));

        privacy->setText(t(Copy::privacyNote));
        processor->setText(t(DeviceIdentity::architecture() == u"arm64" ? Copy::appleSilicon : Copy::intel));
        note->setPlainText(t(Copy::independentApp));
    });
    return screen;
}

QString LauncherView::installerStatus() const {
    return statusWord(installer.phase());
}

// The order of the tests decides when several words occur: "Verifying download" gives the
// verifying text, not the download one. "Installing" does not contain "installed", so it reaches
// the last line, as does any step that matches nothing.
QString LauncherView::statusWord(const QString& stepText) const {
    const QString phase = stepText.toLower();
    if (phase.contains(u"verif") || phase.contains(u"check"))
        return t(Copy::verifying);
    if (phase.contains(u"download"))
        return t(Copy::download);
    if (phase.contains(u"complete") || phase.contains(u"installed"))
        return t(Copy::complete);
    return t(Copy::installing);
}

// NaN compares false with everything and would slip through both range tests into the integer
// conversions of the callers. It is therefore tested by name and counts as 1, like any value above
// 1.
double LauncherView::clampedProgress(double progress) {
    if (std::isnan(progress) || progress > 1)
        return 1;
    return progress < 0 ? 0 : progress;
}

// Truncates instead of rounding, so 0.999 gives 99% and 100% appears only when the clamped
// progress is 1.
QString LauncherView::percentage(double progress) {
    return QString::number(qint64(std::trunc(clampedProgress(progress) * 100))) + QLatin1Char('%');
}

// Decides whether the card enables its install buttons and what its availability line says. An
// asset for this edition and architecture, a URL that parses, the scheme, the host and the form of
// the digest must all be right, and the first miss ends the check.
bool LauncherView::downloadAvailable(const CatalogProduct& product) const {
    const std::optional<DownloadAsset> asset = product.asset(edition, DeviceIdentity::architecture());
    if (!asset)
        return false;
    const std::optional<URLComponents> url = URLComponents::parse(asset->url);
    if (!url)
        return false;
    // Scheme and host as written: this check lowers nothing.
    if (url->scheme != u"https")
        return false;
    if (url->host != ServiceSettings::officialHost)
        return false;
    // Anchored at the very end: a plain "$" would also let a trailing line break through.
    static const QRegularExpression digest(QRegularExpression::anchoredPattern(QStringLiteral("[a-fA-F0-9]{64}")));
    // Exactly 64 hexadecimal digits in either case pass, while 63, 65 or none fail. Only the form
    // is tested here, not whether the digest belongs to the file.
    return digest.match(asset->sha256).hasMatch();
}

// The catalog is requested only after the session refresh has finished. If that throws,
// loadCatalog is not called and the exception travels on in the task.
QCoro::Task<> LauncherView::refreshWorkspace() {
    co_await client.refreshSession();
    co_await client.loadCatalog();
}

// The product is captured by copy because the work can outlast the caller's object, which in
// productCard is a local of the click handler. The lambda is itself a coroutine and its captures
// live in the lambda object, so perform has to keep that object until the task ends.
void LauncherView::install(const CatalogProduct& product) {
    perform([this, product]() -> QCoro::Task<> {
        // Named first: GCC 12 destroys class-type temporaries of a co_await expression twice.
        QCoro::Task<> installation = installer.install(product, edition);
        co_await std::move(installation);
    });
}

void LauncherView::openInstalled() {
    perform([]() -> QCoro::Task<> {
        ProductInstaller::openInstalled(edition);
        // Nothing is awaited here. co_return makes the lambda a coroutine, so an exception from
        // opening travels in the task, as it does for an installation.
        co_return;
    });
}
