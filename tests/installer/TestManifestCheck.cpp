#include "LicenseAPIError.h"
#include "ProductInstaller.h"

#include <QtTest>

namespace {

const QString goodURL = QStringLiteral("https://account.quorvessa.example/downloads/quor-vessa-2.4.0.dmg");
const QString goodSHA = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

} // namespace

class TestManifestCheck : public QObject {
    Q_OBJECT

private slots:
    void identityExistsForFullEditionOnly_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<bool>("exists");
        QTest::newRow("full") << "full" << true;
        QTest::newRow("capitalised") << "Full" << false;
        QTest::newRow("trailing space") << "full " << false;
        QTest::newRow("other edition") << "lite" << false;
        QTest::newRow("empty") << "" << false;
    }
    void identityExistsForFullEditionOnly() {
        QFETCH(QString, edition);
        QFETCH(bool, exists);
        const auto identity = ProductInstaller::AppIdentity::fromEdition(edition);
        QCOMPARE(identity.has_value(), exists);
        if (identity) {
            QCOMPARE(identity->edition, QStringLiteral("full"));
            QCOMPARE(identity->appName, QStringLiteral("Quor Vessa.app"));
            QCOMPARE(identity->bundleID, QStringLiteral("example.quorvessa.app"));
        }
    }

    void checksCatalogEntry_data() {
        QTest::addColumn<QString>("productID");
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QString>("downloadKey");
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("assetVersion");
        QTest::addColumn<QString>("productVersion");
        QTest::addColumn<bool>("accepted");

        // A row for the arm64 download of the product "quor-vessa", edition "full", on an arm64 Mac.
        const auto row = [](const char* name) -> QTestData& {
            return QTest::newRow(name) << "quor-vessa"
                                       << "full"
                                       << "arm64"
                                       << "arm64";
        };
        const QString v = QStringLiteral("2.4.0");
        const qint64 size = 734'003'200;

        row("valid") << goodURL << goodSHA << size << v << v << true;
        QTest::newRow("product id in other case") << "Quor-Vessa"
                                                  << "full"
                                                  << "arm64"
                                                  << "arm64" << goodURL << goodSHA << size << v << v << false;
        QTest::newRow("edition in other case") << "quor-vessa"
                                               << "Full"
                                               << "arm64"
                                               << "arm64" << goodURL << goodSHA << size << v << v << false;
        QTest::newRow("unknown edition") << "quor-vessa"
                                         << "lite"
                                         << "arm64"
                                         << "arm64" << goodURL << goodSHA << size << v << v << false;
        QTest::newRow("x86_64 download only, arm64 Mac") << "quor-vessa"
                                                         << "full"
                                                         << "x86_64"
                                                         << "arm64" << goodURL << goodSHA << size << v << v << false;
        QTest::newRow("x86_64 download, x86_64 Mac") << "quor-vessa"
                                                     << "full"
                                                     << "x86_64"
                                                     << "x86_64" << goodURL << goodSHA << size << v << v << true;

        row("scheme and host in capitals")
            << "HTTPS://ACCOUNT.QuorVessa.EXAMPLE/downloads/qv.dmg" << goodSHA << size << v << v << true;
        row("explicit port 443") << "https://account.quorvessa.example:443/qv.dmg" << goodSHA << size << v << v << true;
        row("plain http") << "http://account.quorvessa.example/qv.dmg" << goodSHA << size << v << v << false;
        row("other host") << "https://downloads.example/qv.dmg" << goodSHA << size << v << v << false;
        row("official host as prefix") << "https://account.quorvessa.example.attacker.example/qv.dmg" << goodSHA << size
                                       << v << v << false;
        row("user name") << "https://someone@account.quorvessa.example/qv.dmg" << goodSHA << size << v << v << false;
        row("user and password") << "https://someone:secret@account.quorvessa.example/qv.dmg" << goodSHA << size << v
                                 << v << false;
        row("password only") << "https://:secret@account.quorvessa.example/qv.dmg" << goodSHA << size << v << v
                             << false;
        row("port 443 with a leading zero")
            << "https://account.quorvessa.example:0443/qv.dmg" << goodSHA << size << v << v << false;
        row("port 8443") << "https://account.quorvessa.example:8443/qv.dmg" << goodSHA << size << v << v << false;
        row("port 80") << "https://account.quorvessa.example:80/qv.dmg" << goodSHA << size << v << v << false;
        row("not a URL") << "https://account.quorvessa.example/qv 2.dmg" << goodSHA << size << v << v << false;
        row("relative reference") << "/downloads/qv.dmg" << goodSHA << size << v << v << false;
        row("empty URL") << "" << goodSHA << size << v << v << false;

        row("sha256 of 63 digits") << goodURL << goodSHA.left(63) << size << v << v << false;
        row("sha256 of 65 digits") << goodURL << goodSHA + u'0' << size << v << v << false;
        row("sha256 with g") << goodURL << QString(goodSHA).replace(0, 1, u'g') << size << v << v << false;
        row("sha256 in upper case") << goodURL << goodSHA.toUpper() << size << v << v << true;
        row("sha256 with trailing newline") << goodURL << goodSHA + u'\n' << size << v << v << false;

        row("zero bytes") << goodURL << goodSHA << qint64(0) << v << v << false;
        row("negative bytes") << goodURL << goodSHA << qint64(-1) << v << v << false;
        row("one byte") << goodURL << goodSHA << qint64(1) << v << v << true;
        row("8,000,000,000 bytes") << goodURL << goodSHA << qint64(8'000'000'000) << v << v << true;
        row("8,000,000,001 bytes") << goodURL << goodSHA << qint64(8'000'000'001) << v << v << false;

        row("empty versions") << goodURL << goodSHA << size << ""
                              << "" << false;
        row("version in other case") << goodURL << goodSHA << size << "2.4.0-Beta"
                                     << "2.4.0-beta" << false;
        row("other version") << goodURL << goodSHA << size << "2.3.9" << v << false;
    }
    void checksCatalogEntry() {
        QFETCH(QString, productID);
        QFETCH(QString, edition);
        QFETCH(QString, downloadKey);
        QFETCH(QString, architecture);
        QFETCH(QString, url);
        QFETCH(QString, sha256);
        QFETCH(qint64, bytes);
        QFETCH(QString, assetVersion);
        QFETCH(QString, productVersion);
        QFETCH(bool, accepted);

        CatalogProduct product;
        product.id = productID;
        product.name = QStringLiteral("Quor Vessa");
        product.version = productVersion;
        product.description = QStringLiteral("Laser design");
        product.downloads.insert(downloadKey, DownloadAsset{url, sha256, bytes, assetVersion});

        try {
            const auto checked = ProductInstaller::validateManifest(product, edition, architecture);
            QVERIFY2(accepted, "the entry was accepted");
            QCOMPARE(checked.identity.appName, QStringLiteral("Quor Vessa.app"));
            QCOMPARE(checked.asset.url, url);
            QCOMPARE(checked.asset.sha256, sha256);
            QCOMPARE(checked.asset.bytes, bytes);
            QVERIFY(checked.url.isValid());
            QCOMPARE(checked.url.path(), QUrl(url).path());
        } catch (const LicenseAPIError& error) {
            QVERIFY2(!accepted, "the entry was refused");
            QCOMPARE(error.code, QStringLiteral("DOWNLOAD_UNAVAILABLE"));
            QCOMPARE(error.message, QStringLiteral("A verified installer for this Mac is not available yet."));
        }
    }

    void productWithoutDownloadsIsRefused() {
        CatalogProduct product{
            QStringLiteral("quor-vessa"), QStringLiteral("Quor Vessa"), QStringLiteral("2.4.0"), QString(), {}};
        QVERIFY_THROWS_EXCEPTION(LicenseAPIError, ProductInstaller::validateManifest(product, QStringLiteral("full"),
                                                                                     QStringLiteral("arm64")));
    }
};

QTEST_GUILESS_MAIN(TestManifestCheck)
#include "TestManifestCheck.moc"
