#pragma once

#include "Copy.h"
#include "LauncherCopy.h"
#include "LauncherLanguage.h"

#include <QCoroTask>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

class LicenseClient;
class ProductInstaller;
class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
struct CatalogProduct;

// The launcher's one main view: the start-up screen, the sign-in screen or the workspace, with the banners above
// them, beside the sidebar and below the toolbar. It shows the published state of the client and the installer as
// it is at each redraw and starts their work, one action at a time.
class LauncherView final : public QWidget {
    Q_OBJECT

public:
    inline static const QString languageKey = QStringLiteral("quorvessa.launcher.language");

    LauncherView(LicenseClient& client, ProductInstaller& installer, QWidget* parent = nullptr);
    ~LauncherView() override;

    // The stored code of the interface language; "en" when none is stored. Never rewritten by reading it.
    QString languageRaw() const;
    // Stores the code; a different one fetches the service's start-up settings in it again through the runner.
    void setLanguageRaw(const QString& code);

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend struct LauncherViewAccess;

    enum class Destination { library, account };
    enum class AuthenticationMode { login, register_ };
    using Action = std::function<QCoro::Task<>()>;

    // The language of every text: the stored code, or English for a code that names none of the four.
    LauncherLanguage language() const;

    template <typename... Arguments>
    requires(sizeof...(Arguments) <= 2) QString t(Copy key, const Arguments&... arguments)
    const {
        if constexpr (sizeof...(Arguments) == 0)
            return LauncherCopy::text(key, language());
        else
            return LauncherCopy::text(key, language(), arguments...);
    }

    // Starts the action unless anything is working; a failure becomes the banner text.
    void perform(Action action);
    QCoro::Task<> run(Action action);
    // Ends accepted work: its failure becomes the banner text, then nothing works any more.
    void finishWork(const std::exception_ptr& failure);
    void showError(const std::exception_ptr& error);
    QString bannerText(const std::exception_ptr& error) const;
    // Fetches the service's settings and restores the session and its catalog; never fails.
    QCoro::Task<> bootstrap();
    bool anythingWorking() const;

    // Assigns a piece of view state and redraws.
    template <typename T, typename V> void assign(T& member, V&& value) {
        member = std::forward<V>(value);
        setNeedsRedraw();
    }

    // Redrawing: one redraw per event-loop turn, whatever changed how often.
    void setNeedsRedraw();
    void redraw();
    void switchContent();
    // Brings what just appeared to the user: a new banner into view, the e-mail field under the keyboard.
    void presentArrivals();
    // Dismisses the banner; a focus on its button moves on to the control after the banner.
    void dismissBanner();
    // How a built piece shows the current state: run at once, then on every redraw while the piece lives, whether
    // it shows or not, so that it holds the current state whenever and however it comes into view.
    void onRedraw(QWidget* piece, std::function<void()> update);

    // The frame.
    void buildFrame();
    QWidget* header(Copy title, std::optional<Copy> subtitle);
    QWidget* errorBanner();
    QWidget* approvalNotice();
    QWidget* connectionBanner();
    QWidget* startupView();

    // The screens and bars placed by the frame, each in its own file.
    void sidebar(QVBoxLayout& column);
    void toolbar(QHBoxLayout& row);
    QWidget* authenticationView();
    // The form's submit: its checks, then sign-in or account creation through the runner.
    void authenticate();
    QCoro::Task<> didAuthenticate();
    QWidget* libraryView();
    QWidget* accountView();

    // The library.
    QWidget* productCard(const QString& productID);
    // The localised status word for the installer's current step text.
    QString installerStatus() const;
    QString statusWord(const QString& phase) const;
    // The installer's progress within 0…1; a value that is not a number counts as 1.
    static double clampedProgress(double progress);
    // The clamped progress as a whole percentage, truncated: "65%".
    static QString percentage(double progress);
    // Whether the catalog offers this machine a download the card can vouch for.
    bool downloadAvailable(const CatalogProduct& product) const;
    QCoro::Task<> refreshWorkspace();
    void install(const CatalogProduct& product);
    void openInstalled();

    // The account screen.
    void signOut();
    void resetLocalState();

    LicenseClient& client;
    ProductInstaller& installer;
    QSettings defaults{QStringLiteral("Quor Vessa"), QStringLiteral("Launcher")};

    Destination destination = Destination::library;
    AuthenticationMode authenticationMode = AuthenticationMode::login;
    QString name;
    QString email;
    QString password;
    bool startupComplete = false;
    bool working = false;
    // Whether a catalog arrived for the current session: until then an empty product list means "not loaded yet",
    // not "nothing to install".
    bool catalogLoaded = false;
    std::optional<QString> errorText;

    struct Piece {
        QPointer<QWidget> widget;
        std::function<void()> update;
    };
    std::vector<Piece> pieces;
    bool redrawPending = false;

    struct Content {
        QScrollArea* page = nullptr;
        QLineEdit* emailInput = nullptr;
        QWidget* errorBanner = nullptr;
        QWidget* approvalNotice = nullptr;
        QWidget* startup = nullptr;
        QWidget* authentication = nullptr;
        QWidget* workspace = nullptr;
        QWidget* connectionBanner = nullptr;
        QWidget* library = nullptr;
        QWidget* account = nullptr;
    } content;
    // What the last redraw showed, to tell what has just appeared.
    std::optional<QString> shownErrorText;
    bool signInShown = false;
};
