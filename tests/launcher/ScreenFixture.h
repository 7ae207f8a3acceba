#pragma once

#include "LauncherViewAccess.h"
#include "ProductInstaller.h"
#include "client/ClientTestSupport.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSettings>
#include <QtTest>

// A launcher view on the loopback service, started and settled on the sign-in screen.
struct ScreenFixture {
    ClientTestSupport::Environment env;
    std::unique_ptr<LicenseClient> client = env.client();
    std::unique_ptr<ProductInstaller> installer =
        std::make_unique<ProductInstaller>(nullptr, env.service.loopback.transportOptions());
    std::unique_ptr<LauncherView> view;

    static void storeLanguage(const QString& code) {
        QSettings(QStringLiteral("Quor Vessa"), QStringLiteral("Launcher")).setValue(LauncherView::languageKey, code);
    }

    LauncherViewAccess access() { return {*view}; }

    // Starts the view; false when start-up did not end.
    bool start(bool registrationAvailable = true) {
        env.service.answer(QStringLiteral("bootstrap"),
                           ClientTestSupport::success(ClientTestSupport::bootstrapData(registrationAvailable)));
        view = std::make_unique<LauncherView>(*client, *installer);
        view->resize(1180, 790);
        view->show();
        if (!QTest::qWaitFor([this] { return access().startupComplete(); }, 5000))
            return false;
        access().settle();
        return true;
    }

    template <typename T = QWidget> T* find(const QString& objectName) { return view->findChild<T*>(objectName); }
    QLineEdit* field(const QString& objectName) { return find<QLineEdit>(objectName); }
    QAbstractButton* button(const QString& objectName) { return find<QAbstractButton>(objectName); }

    // The service actions asked for after start-up.
    QStringList actionsAfterStartup() const { return env.service.actionsWithoutResends().mid(1); }
};
