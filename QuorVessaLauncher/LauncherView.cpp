/*
 * Runs the launcher's work one action at a time and redraws the view from published state. Signals
 * and assignments only request a redraw; the queued redraw switches the content and calls the
 * update closure of each living piece. Actions pass through perform, run and finishWork, which
 * hold the working flag and turn an exception into banner text. Start-up takes the same steps in
 * its own coroutine, so that it can also load the catalog and mark startupComplete.
 */
#include "LauncherView.h"

#include "LicenseAPIError.h"
#include "LicenseClient.h"
#include "PlatformError.h"
#include "ProductInstaller.h"

#include <QMetaObject>
#include <QShowEvent>

LauncherView::LauncherView(LicenseClient& client, ProductInstaller& installer, QWidget* parent)
    : QWidget(parent), client(client), installer(installer) {
    connect(&client, &LicenseClient::objectWillChange, this, &LauncherView::setNeedsRedraw);
    connect(&installer, &ProductInstaller::objectWillChange, this, &LauncherView::setNeedsRedraw);
    connect(&client, &LicenseClient::sessionChanged, this, [this](const std::optional<LicenseSession>& session) {
        if (!session)
            assign(catalogLoaded, false);
    });
    // Signing out clears the session before its products: a list published without a session is no catalog.
    connect(&client, &LicenseClient::productsChanged, this, [this] {
        if (this->client.session())
            assign(catalogLoaded, true);
    });
    connect(&client, &LicenseClient::registrationAvailableChanged, this, [this](bool available) {
        // The mode tabs are hidden once registration is unavailable, so a form left in that mode
        // would offer no way back.
        if (!available)
            assign(authenticationMode, AuthenticationMode::login);
    });
    // The frame is built before the first redraw, which runs directly rather than queued.
    buildFrame();
    redraw();
}

LauncherView::~LauncherView() = default;

QString LauncherView::languageRaw() const {
    return defaults.value(languageKey, QStringLiteral("en")).toString();
}

void LauncherView::setLanguageRaw(const QString& code) {
    // Read before the new code is stored; afterwards the comparison would find them equal every
    // time.
    const QString previous = languageRaw();
    defaults.setValue(languageKey, code);
    defaults.sync();
    if (code == previous)
        return;
    setNeedsRedraw();
    // If something is already working, perform drops this fetch; the code is stored and the redraw
    // requested all the same.
    perform([this]() -> QCoro::Task<> {
        const LauncherLanguage current = language();
        co_await client.bootstrap(current);
    });
}

LauncherLanguage LauncherView::language() const {
    return LauncherLanguage::fromRawValue(languageRaw()).value_or(LauncherLanguage::english);
}

bool LauncherView::anythingWorking() const {
    return working || client.busy() || installer.busy();
}

void LauncherView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the taskbar was on screen all along.
    if (!event->spontaneous())
        bootstrap();
}

// A refused action is dropped, not queued.
void LauncherView::perform(Action action) {
    if (working)
        return;
    if (client.busy())
        return;
    if (installer.busy())
        return;
    // Set before run, because a QCoro task starts at once and executes up to its first suspension
    // inside this call.
    assign(working, true);
    assign(errorText, std::nullopt);
    // A QCoro task that nobody holds runs on and frees itself when it ends; the action lives in its frame.
    run(std::move(action));
}

QCoro::Task<> LauncherView::run(Action action) {
    const QPointer<LauncherView> alive(this);
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        // Kept rather than handled here, so that the check for a living view comes before any
        // member is touched.
        failure = std::current_exception();
    }
    if (alive)
        finishWork(failure);
}

QCoro::Task<> LauncherView::bootstrap() {
    if (working)
        co_return;
    const QPointer<LauncherView> alive(this);
    assign(working, true);
    assign(errorText, std::nullopt);
    std::exception_ptr failure;
    try {
        const LauncherLanguage current = language();
        co_await client.bootstrap(current);
        // Only a restored session has a catalog to load; without one, start-up ends after the
        // settings.
        if (alive && client.session())
            co_await client.loadCatalog();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    finishWork(failure);
    // Reached after a failure too, so a failed fetch still ends the start-up phase.
    assign(startupComplete, true);
}

void LauncherView::finishWork(const std::exception_ptr& failure) {
    if (failure)
        showError(failure);
    assign(working, false);
}

void LauncherView::showError(const std::exception_ptr& error) {
    assign(errorText, bannerText(error));
}

// Tries the most specific text first: a network message, then a translation of the error's code,
// then the exception's own words in English only, and last the generic text.
QString LauncherView::bannerText(const std::exception_ptr& error) const {
    // The exception object lives as long as `error` refers to it.
    const LauncherError* launcherError = nullptr;
    const std::exception* standardError = nullptr;
    try {
        // Rethrowing is how an exception_ptr's content can be examined by type.
        std::rethrow_exception(error);
    } catch (const LauncherError& caught) {
        launcherError = &caught;
        standardError = &caught;
    } catch (const std::exception& caught) {
        standardError = &caught;
    } catch (...) {
    }

    // A dynamic_cast of a null pointer yields null, so errors of other types fall through without
    // a separate check.
    const auto* platformError = dynamic_cast<const PlatformError*>(launcherError);
    if (platformError && platformError->domain == PlatformError::Domain::UrlLoading)
        return t(Copy::networkError);
    if (const auto* apiError = dynamic_cast<const LicenseAPIError*>(launcherError)) {
        if (const auto mapped = LauncherCopy::error(apiError->code, language()))
            return *mapped;
    }
    if (launcherError) {
        const QVariant code = launcherError->userInfo().value(QStringLiteral("code"));
        // A missing code gives an invalid QVariant, which fails this type test.
        if (code.typeId() == QMetaType::QString) {
            if (const auto mapped = LauncherCopy::error(code.toString(), language()))
                return *mapped;
        }
    }
    if (language() == LauncherLanguage::english) {
        if (launcherError)
            return launcherError->localizedDescription();
        if (standardError)
            return QString::fromUtf8(standardError->what());
    }
    return t(Copy::genericError);
}

void LauncherView::setNeedsRedraw() {
    if (redrawPending)
        return;
    redrawPending = true;
    QMetaObject::invokeMethod(this, &LauncherView::redraw, Qt::QueuedConnection);
}

void LauncherView::redraw() {
    // Cleared first, so a change made during this redraw queues another one instead of being lost.
    redrawPending = false;
    switchContent();
    std::erase_if(pieces, [](const Piece& piece) { return piece.widget.isNull(); });
    // Every piece, shown or hidden: whichever piece shows next already holds the current state. Those built during
    // this redraw (a new product card) were drawn as they were registered.
    const std::size_t existing = pieces.size();
    for (std::size_t i = 0; i < existing; ++i) {
        if (!pieces[i].widget)
            continue;
        // Copied before the call: an update may register new pieces, and a growing vector would
        // move the closure while it runs.
        const std::function<void()> update = pieces[i].update;
        update();
    }
    presentArrivals();
}

void LauncherView::onRedraw(QWidget* piece, std::function<void()> update) {
    // Stores a copy and runs the local one, which stays valid even if the update registers further
    // pieces.
    pieces.push_back({piece, update});
    update();
}
