/*
 * Gives a launcher test a whole main view that talks to a scripted loopback service and keeps its
 * files in a temporary folder. The constructor redirects the environment first and then builds
 * client, installer and view on top of it; the destructor takes them down in reverse. Tests script
 * answers through service(), start the view with signIn(), and read or drive its private state
 * through access(). The JSON builders supply the session and catalog bodies for those answers.
 */
#pragma once

#include "LauncherViewAccess.h"
#include "ProductInstaller.h"
#include "client/ClientTestSupport.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// A main view with its own client and installer against the loopback service, in a home and temporary folder of
// its own.
struct LauncherFixture {
    QTemporaryDir directory;
    // Member initialisers run before the constructor body, so this and the next line read the
    // variables before the constructor replaces them.
    QByteArray originalHome = qgetenv("HOME");
    QByteArray originalTemporary = qgetenv("TMPDIR");
    std::unique_ptr<ClientTestSupport::Environment> env;
    std::unique_ptr<LicenseClient> client;
    std::unique_ptr<ProductInstaller> installer;
    std::unique_ptr<LauncherView> view;

    LauncherFixture() {
        QStandardPaths::setTestModeEnabled(true);
        QDir().mkpath(directory.filePath(QStringLiteral("home")));
        QDir().mkpath(directory.filePath(QStringLiteral("tmp")));
        // Set before the objects below are made, so that a home or temporary path they look up
        // lies inside directory.
        qputenv("HOME", QFile::encodeName(directory.filePath(QStringLiteral("home"))));
        qputenv("TMPDIR", QFile::encodeName(directory.filePath(QStringLiteral("tmp"))));
        // Settings outlive a fixture within the process; without this, a language stored by one
        // test would reach the next. A test that stores a language must do so after construction.
        QSettings(QStringLiteral("Quor Vessa"), QStringLiteral("Launcher")).clear();
        env = std::make_unique<ClientTestSupport::Environment>();
        client = env->client();
        // The transport options come from env's service, so env has to exist by now.
        installer = std::make_unique<ProductInstaller>(nullptr, service().loopback.transportOptions());
        view = std::make_unique<LauncherView>(*client, *installer);
    }
    ~LauncherFixture() {
        // The view was built on references to the client and the installer, so it goes first, and
        // the service they talk to goes last.
        view.reset();
        installer.reset();
        client.reset();
        env.reset();
        qputenv("HOME", originalHome);
        qputenv("TMPDIR", originalTemporary);
    }

    ClientTestSupport::ScriptedService& service() { return env->service; }
    LauncherViewAccess access() { return {*view}; }
    QString installedBundle() const { return directory.filePath(QStringLiteral("home/Applications/Quor Vessa.app")); }

    static QByteArray sessionJSON(const QByteArray& name = "Ada Lovelace",
                                  const QByteArray& email = "ada@quorvessa.example", const QByteArray& role = "owner") {
        return R"({"role":")" + role + R"(","email":")" + email + R"(","name":")" + name +
               R"(","registered":true,"license":{"status":"active"}})";
    }

    // Starts up with a stored session of this account and catalog.
    void signIn(const QByteArray& catalog, const QByteArray& session = sessionJSON()) {
        // The token and the three answers must be in place before bootstrap() runs, as start-up
        // looks for them.
        env->keychain.setItem(ServiceSettings::keychainService, SessionTokenStore::account, {"token-1", {}, {}});
        service().answer(QStringLiteral("bootstrap"),
                         ClientTestSupport::success(ClientTestSupport::bootstrapData(true)));
        service().answer(QStringLiteral("session"), ClientTestSupport::success(session));
        service().answer(QStringLiteral("catalog"), ClientTestSupport::success(catalog));
        awaitTask(access().bootstrap());
        access().settle();
    }

    struct Download {
        QByteArray architecture;
        QByteArray url;
        QByteArray sha256;
        qint64 bytes = 1000;
    };
    static QByteArray productJSON(const QByteArray& id, const QList<Download>& downloads,
                                  const QByteArray& version = "2.4.0") {
        QByteArray map;
        for (const Download& download : downloads) {
            if (!map.isEmpty())
                map += ',';
            // Values are pasted in without JSON escaping, so callers must pass text free of quotes
            // and backslashes. Two downloads give two entries parted by one comma; none gives an
            // empty object.
            map += '"' + download.architecture + R"(":{"url":")" + download.url + R"(","sha256":")" + download.sha256 +
                   R"(","bytes":)" + QByteArray::number(download.bytes) + R"(,"version":")" + version + R"("})";
        }
        return R"({"id":")" + id + R"(","name":"Quor Vessa","version":")" + version +
               R"(","description":"Laser design","downloads":{)" + map + "}}";
    }
    static QByteArray catalogJSON(const QList<QByteArray>& products) {
        return R"({"products":[)" + products.join(',') + "]}";
    }
};
