#pragma once

#include "CatalogProduct.h"
#include "LauncherView.h"
#include "ProductInstaller.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// Each test process keeps the user's settings in a folder of its own, as the tests run side by side.
inline const bool privateUserSettings = [] {
    static QTemporaryDir folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    return folder.isValid();
}();

// The tests' view of the main view's private state and operations.
struct LauncherViewAccess {
    using Action = LauncherView::Action;

    LauncherView& view;

    bool working() const { return view.working; }
    bool startupComplete() const { return view.startupComplete; }
    const std::optional<QString>& errorText() const { return view.errorText; }
    void setErrorText(const QString& text) { view.assign(view.errorText, text); }
    const QString& password() const { return view.password; }
    bool registering() const { return view.authenticationMode == LauncherView::AuthenticationMode::register_; }
    void setRegistering() { view.assign(view.authenticationMode, LauncherView::AuthenticationMode::register_); }
    LauncherLanguage language() const { return view.language(); }
    QString t(Copy key) const { return view.t(key); }

    QString statusWord(const QString& phase) const { return view.statusWord(phase); }
    static QString percentage(double progress) { return LauncherView::percentage(progress); }
    bool downloadAvailable(const CatalogProduct& product) const { return view.downloadAvailable(product); }
    bool onAccount() const { return view.destination == LauncherView::Destination::account; }
    void showAccount() { view.assign(view.destination, LauncherView::Destination::account); }
    const QString& email() const { return view.email; }
    void typeCredentials(const QString& email, const QString& password) {
        view.assign(view.email, email);
        view.assign(view.password, password);
    }
    // Redraws as any published change does.
    void redraw() {
        view.setNeedsRedraw();
        settle();
    }

    void signOut() { view.signOut(); }
    void perform(LauncherView::Action action) { view.perform(std::move(action)); }
    QString bannerText(const std::exception_ptr& error) const { return view.bannerText(error); }
    QCoro::Task<> bootstrap() { return view.bootstrap(); }

    // Lets the pending redraw run.
    void settle() {
        for (int turn = 0; turn < 10 && view.redrawPending; ++turn)
            QCoreApplication::processEvents();
        // The layouts that the redraw asked for: each nesting level asks its parent on the next turn.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
    }

    // Shows the view at the window's default size; unless something is working, that starts up once more.
    void showOnScreen() {
        view.resize(1180, 790);
        view.show();
        QTest::qWaitForWindowExposed(&view);
        QTRY_VERIFY(!view.working || view.installer.busy());
        settle();
    }

    // The texts that the layout wraps and gave less height than their lines need.
    static QStringList cutTexts(QWidget& root) {
        QStringList cut;
        for (QLabel* label : root.findChildren<QLabel*>()) {
            if (label->isVisibleTo(&root) && label->wordWrap() &&
                label->height() < label->heightForWidth(label->width()))
                cut.append(label->accessibleName());
        }
        return cut;
    }

    // The object names of the content column's items that show, top to bottom, the workspace's own items in
    // its place.
    QStringList shownContent() const {
        QStringList names;
        auto add = [&names](QWidget* item) {
            if (item && item->isVisibleTo(item->window()))
                names.append(item->objectName());
        };
        const auto& c = view.content;
        add(c.errorBanner);
        add(c.approvalNotice);
        add(c.startup);
        if (c.authentication->isVisibleTo(&view))
            names.append(QStringLiteral("authentication"));
        if (c.workspace->isVisibleTo(&view)) {
            add(c.connectionBanner);
            add(c.library);
            add(c.account);
        }
        return names;
    }
};
