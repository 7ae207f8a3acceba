/*
 * Brings a ProductInstaller into the middle of a download and holds it there, so that a test can
 * look at the launcher while an installation is under way. The service announces 4096 bytes, stops
 * after 100, and the caller gets control back once the stall is signalled.
 */
#pragma once

#include "DeviceIdentity.h"
#include "ProductInstaller.h"
#include "client/ClientTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

// Starts an installation whose download stops after a few bytes and waits, and returns once it has stalled.
inline void startStalledInstallation(ClientTestSupport::ScriptedService& service, ProductInstaller& installer) {
    CatalogProduct product{
        QStringLiteral("quor-vessa"), QStringLiteral("Quor Vessa"), QStringLiteral("2.4.0"), QString(), {}};
    product.downloads.insert(DeviceIdentity::architecture(),
                             DownloadAsset{QStringLiteral("https://account.quorvessa.example/quor-vessa.dmg"),
                                           QString(64, u'a'), 4096, QStringLiteral("2.4.0")});
    LoopbackService::Response stalled = LoopbackService::Response::generated(4096);
    stalled.stallAfter = 100;
    service.loopback.respondWith(stalled);
    QSignalSpy stalls(&service.loopback, &LoopbackService::stalled);
    // The task is started and dropped, so the installation outlives this call. The lambda captures
    // nothing and takes its data as parameters, which live in the coroutine's frame after the
    // lambda is gone. The catch swallows the error raised when a test breaks the connection.
    [](ProductInstaller& target, CatalogProduct entry) -> QCoro::Task<> {
        try {
            QCoro::Task<> installation = target.install(entry, QStringLiteral("full"));
            co_await std::move(installation);
        } catch (...) {
        }
    }(installer, product);
    // On a timeout this macro returns from this function only; callers have to check
    // QTest::currentTestFailed() themselves.
    QTRY_VERIFY_WITH_TIMEOUT(stalls.size() == 1, 30000);
}
