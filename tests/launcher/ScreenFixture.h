#pragma once

#include "LauncherFixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QtTest>

// The main view shown and started on the loopback service, with its controls found by name.
struct ScreenFixture : LauncherFixture {
    static void storeLanguage(const QString& code) {
        QSettings(QStringLiteral("Quor Vessa"), QStringLiteral("Launcher")).setValue(LauncherView::languageKey, code);
    }

    // Shows the view and waits for start-up; false when it did not end.
    bool start(bool registrationAvailable = true) {
        service().answer(QStringLiteral("bootstrap"),
                         ClientTestSupport::success(ClientTestSupport::bootstrapData(registrationAvailable)));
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
    QStringList actionsAfterStartup() { return service().actionsWithoutResends().mid(1); }
};
