/*
 * Tests the library page of the launcher, from the product cards and their buttons to a real
 * installation of a disk image built for the run. The image is made once, and its digest and size
 * go into the catalog entries, so that what the loopback service serves matches what the catalog
 * promises. Every test gets a new ScreenFixture, prepares disk, processor probe and service
 * answers first, and then signs in or starts the window. Checks read the widgets by object name,
 * after the work has ended or while a delayed or stalled answer holds it in place.
 */
#include "CapsuleTag.h"
#include "DeviceIdentity.h"
#include "ElidedLabel.h"
#include "LeadingLabel.h"
#include "QuorButton.h"
#include "ScreenFixture.h"
#include "Workspace.h"
#include "installer/BundleFixture.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace BundleFixture;
using Download = LauncherFixture::Download;
using Response = LoopbackService::Response;

namespace {

const QByteArray imageURL = "https://account.quorvessa.example/downloads/quor-vessa-2.4.0.dmg";
// Has the form of a SHA-256 digest but belongs to no served file, so it is used only where nothing
// gets downloaded.
const QByteArray digest64 = QByteArray(64, 'a');

QString text(Copy key, LauncherLanguage language = LauncherLanguage::english) {
    return LauncherCopy::text(key, language);
}

// Records the applications it is asked to open.
struct RecordingWorkspace final : Workspace {
    mutable QStringList opened;
    bool openApplication(const QString& bundle) const override {
        opened.append(bundle);
        return true;
    }
};

// Hidden cards are left out. isVisibleTo asks whether a card would show if the view did, so this
// also works while the view itself is not on screen. The view keeps ownership of the widgets
// returned.
QList<QWidget*> cards(QWidget& view) {
    QList<QWidget*> found;
    for (QWidget* card : view.findChildren<QWidget*>(QStringLiteral("productCard")))
        if (card->isVisibleTo(&view))
            found.append(card);
    return found;
}

// Finds a child by both type and object name. The result is null when either does not match, and
// most callers use it without a check, so a renamed widget ends the test run rather than failing
// one comparison.
template <typename T> T* part(QWidget* card, const char* name) {
    return card->findChild<T*>(QString::fromLatin1(name));
}

// A missing widget counts as not shown. Visibility is taken relative to the card, so a part can be
// shown in a card whose window is hidden.
bool shows(QWidget* card, const char* name) {
    QWidget* widget = part<QWidget>(card, name);
    return widget && widget->isVisibleTo(card);
}

} // namespace

class TestLibraryScreen : public QObject {
    Q_OBJECT

    QTemporaryDir fixtures;
    // The image, its digest and its size are set together in initTestCase and describe the same
    // file. Changing the image without the other two would make the catalog entries disagree with
    // the download.
    QString image;
    QByteArray imageDigest;
    qint64 imageBytes = 0;
    std::unique_ptr<ScreenFixture> f;

    // Offers one download, for the processor that DeviceIdentity reports, with the digest and size
    // of the real image. Passing another url changes the address alone, so a refusal can then come
    // only from the address.
    QByteArray installableProduct(const QByteArray& id, const QByteArray& url = imageURL) const {
        return LauncherFixture::productJSON(
            id, {{DeviceIdentity::architecture().toLatin1(), url, imageDigest, imageBytes}});
    }
    // An installable product whose texts are as the catalog writes them.
    QByteArray productWithTexts(const QByteArray& name, const QByteArray& version = "2.4.0",
                                const QByteArray& description = "Laser design") const {
        return LauncherFixture::productJSON(
                   "quor-vessa", {{DeviceIdentity::architecture().toLatin1(), imageURL, imageDigest, imageBytes}},
                   version)
            .replace("\"name\":\"Quor Vessa\"", "\"name\":\"" + name + '"')
            .replace("\"description\":\"Laser design\"", "\"description\":\"" + description + '"');
    }
    // Puts a bundle where the card looks for an installed copy, without the installer taking part.
    // Tests call it before signing in, so that the first drawing of the card already finds it.
    void installCopy() { make(f->installedBundle(), validInfo(), thinHeader(cpuX86_64)); }
    Response servedImage() const {
        Response served;
        served.bodyFile = image;
        return served;
    }
    // Installs from the card until every byte but the end of the chunked body has arrived: the download stands
    // at its full share.
    void installUntilTheDownloadStalls(QWidget* card) {
        Response stalled = servedImage();
        // With chunked framing the client learns from the last chunk that the body is over.
        // Holding that back after imageBytes keeps the download open although its content is
        // complete; with a stated length the client could finish at once.
        stalled.framing = Response::Framing::Chunked;
        stalled.stallAfter = imageBytes;
        f->service().loopback.respondWith(stalled);
        // The spy has to exist before the click, or a stall signalled early would be missed.
        QSignalSpy stalls(&f->service().loopback, &LoopbackService::stalled);
        part<QAbstractButton>(card, "install")->click();
        // The download takes the first 65 percent of the installation's progress, so 0.65 means
        // that all bytes are counted and no later step has begun. The caller has to close the
        // connections afterwards to let the installation end.
        QTRY_VERIFY_WITH_TIMEOUT(stalls.size() == 1 && f->installer->progress() == 0.65, 30000);
        f->access().settle();
    }
    // The window comes up with the session of an earlier run in the keychain.
    void startReturning(const QByteArray& catalog) {
        // The stored token and both answers have to be in place before start, which goes looking
        // for a session and then asks for the catalog.
        f->env->keychain.setItem(ServiceSettings::keychainService, SessionTokenStore::account, {"token-1", {}, {}});
        f->service().answer(QStringLiteral("session"), ClientTestSupport::success(LauncherFixture::sessionJSON()));
        f->service().answer(QStringLiteral("catalog"), ClientTestSupport::success(catalog));
        QVERIFY(f->start());
    }
    // Signs in through the form of the shown window, with the catalog answer given.
    void signInThroughTheForm(const LoopbackService::Response& catalog) {
        // Both answers are registered before the click, because the catalog is requested as soon
        // as the login has succeeded. The window must already be started, since the form fields
        // are looked up in it.
        f->service().answer(QStringLiteral("login"),
                            ClientTestSupport::success(ClientTestSupport::sessionData("active")));
        f->service().answer(QStringLiteral("catalog"), catalog);
        f->field(QStringLiteral("emailInput"))->setText(QStringLiteral("ada@quorvessa.example"));
        f->field(QStringLiteral("passwordInput"))->setText(QStringLiteral("correct horse"));
        f->access().settle();
        QTest::mouseClick(f->button(QStringLiteral("submit")), Qt::LeftButton);
        // Work must have begun by the time the click returns. Callers depend on this: they wait
        // for working() to turn false, and that wait would end at once if the sign-in began later.
        QVERIFY(f->access().working());
    }
    bool emptyCardShows() { return f->find(QStringLiteral("catalogEmpty"))->isVisibleTo(f->view.get()); }
    // Everything the card of an offered product says, in English on the tests' x86_64 machine.
    static void verifyCardShowsItsProduct(QWidget* card, bool installed, const QString& name) {
        // The full text is compared, not the text on the label, which may be elided to fit the
        // card.
        QCOMPARE(part<ElidedLabel>(card, "name")->fullText(), name);
        QCOMPARE(part<ElidedLabel>(card, "version")->fullText(),
                 LauncherCopy::text(Copy::version, LauncherLanguage::english, QStringLiteral("2.4.0")));
        QCOMPARE(part<LeadingLabel>(card, "description")->plainText(), text(Copy::productDescription));
        QStringList tags;
        for (const CapsuleTag* tag : card->findChildren<CapsuleTag*>())
            tags.append(tag->text());
        // Comparing lists checks the order of the tags as well as their words.
        QCOMPARE(tags, (QStringList{text(Copy::design), text(Copy::trace), text(Copy::control)}));
        QVERIFY(!shows(card, "progress") && shows(card, "state"));
        QCOMPARE(part<QLabel>(card, "installedState")->text(), text(installed ? Copy::installed : Copy::notInstalled));
        // The availability part is read through its accessible name, which says in words which
        // processor the download is for.
        QCOMPARE(part<QLabel>(card, "availability")->accessibleName(), text(Copy::intel));
        QCOMPARE(shows(card, "install"), !installed);
        QCOMPARE(shows(card, "reinstall"), installed);
        QCOMPARE(shows(card, "open"), installed);
        // The three buttons exist in every card whether they are shown or not, so their texts can
        // be checked in both states. Reinstall is checked by its tool tip because it has no label
        // text.
        QCOMPARE(part<QuorButton>(card, "install")->labelText(), text(Copy::install));
        QCOMPARE(part<QuorButton>(card, "reinstall")->toolTip(), text(Copy::update));
        QCOMPARE(part<QuorButton>(card, "open")->labelText(), text(Copy::open));
        // A hidden button may be disabled; one that the user can see has to work.
        for (const char* name : {"install", "reinstall", "open"})
            if (shows(card, name))
                QVERIFY2(part<QAbstractButton>(card, name)->isEnabled(), name);
    }

    // The view is put on screen first so that its layout has its final sizes. Besides saving the
    // picture, this fails the test when a text does not fit its widget.
    void saveScreen(const QString& name) {
        f->access().showOnScreen();
        const QImage picture = f->view->grab().toImage();
        QVERIFY(!picture.isNull());
        QVERIFY(picture.save(QStringLiteral(QV_SCREENS_DIR "/%1.png").arg(name)));
        QCOMPARE(LauncherViewAccess::cutTexts(*f->view), QStringList());
    }

private slots:
    void initTestCase() {
        QVERIFY(fixtures.isValid());
        const QString source = fixtures.filePath(QStringLiteral("source"));
        // The fixed machine of the tests has an x86_64 processor.
        const QString bundle = make(source + QStringLiteral("/Quor Vessa.app"), validInfo(), thinHeader(cpuX86_64));
        // The identity "-" makes an ad hoc signature, which needs no certificate on the machine.
        // Signing has to come before the image is made, because the image takes a copy of the
        // folder as it stands.
        QCOMPARE(QProcess::execute(QStringLiteral(CODESIGN_TOOL), {"--sign", "-", bundle}), 0);
        image = fixtures.filePath(QStringLiteral("quor-vessa.dmg"));
        QCOMPARE(QProcess::execute(QStringLiteral(HDIUTIL_TOOL), {"create", "-srcfolder", source, image}), 0);
        QFile file(image);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Taken from the finished file, as a digest of 64 lower-case hexadecimal digits. Both
        // values go into the catalog entries that installableProduct writes.
        imageDigest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        imageBytes = file.size();
        QDir().mkpath(QStringLiteral(QV_SCREENS_DIR));
    }
    void init() { f = std::make_unique<ScreenFixture>(); }
    // Runs after failed tests too. The recording workspace is a local of its test, so the pointer
    // to it is withdrawn here before the fixture is taken down.
    void cleanup() {
        Workspace::install(nullptr);
        f.reset();
    }

    // The rows settle which word wins when a step text fits several. A check ("verif", "check")
    // comes before "download", and "download" before "complete"; a text with none of them, such as
    // "Ready", falls back to installing. So "Verification complete" gives verifying, and "Download
    // complete" gives download.
    void statusWordFollowsTheStepText_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Ready") << "Ready" << text(Copy::installing);
        QTest::newRow("Preparing installation") << "Preparing installation" << text(Copy::installing);
        QTest::newRow("Downloading Quor Vessa") << "Downloading Quor Vessa" << text(Copy::download);
        QTest::newRow("Verifying download") << "Verifying download" << text(Copy::verifying);
        QTest::newRow("Mounting verified installer") << "Mounting verified installer" << text(Copy::verifying);
        QTest::newRow("Verifying application") << "Verifying application" << text(Copy::verifying);
        QTest::newRow("Installing Quor Vessa") << "Installing Quor Vessa" << text(Copy::installing);
        QTest::newRow("Installation complete") << "Installation complete" << text(Copy::complete);
        // There is no "complete" in this text, yet it counts as finished, while "Installing Quor
        // Vessa" and "Installation stopped" do not.
        QTest::newRow("Installed") << "Installed" << text(Copy::complete);
        QTest::newRow("Installation stopped") << "Installation stopped" << text(Copy::installing);
        // Letter case must not matter to the search for key words.
        QTest::newRow("check in capitals") << "CHECKING SEAL" << text(Copy::verifying);
        QTest::newRow("check before download") << "Checking download" << text(Copy::verifying);
        QTest::newRow("verif before complete") << "Verification complete" << text(Copy::verifying);
        QTest::newRow("download before complete") << "Download complete" << text(Copy::download);
    }
    void statusWordFollowsTheStepText() {
        QFETCH(QString, phase);
        QFETCH(QString, expected);
        QCOMPARE(f->access().statusWord(phase), expected);
    }

    void percentageIsClampedAndTruncated_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0.65") << 0.65 << "65%";
        // Cut off and not rounded, so that 100% does not appear while something is left to do:
        // 0.999 gives 99.9 and shows as 99%.
        QTest::newRow("0.999") << 0.999 << "99%";
        QTest::newRow("zero") << 0.0 << "0%";
        QTest::newRow("negative") << -0.3 << "0%";
        QTest::newRow("above 1") << 1.7 << "100%";
        // Comparisons with NaN are false, so the result depends on how the clamp is written. This
        // row fixes it at the upper bound, the same as for infinity.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "100%";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "100%";
    }
    void percentageIsClampedAndTruncated() {
        QFETCH(double, progress);
        QFETCH(QString, expected);
        QCOMPARE(LauncherViewAccess::percentage(progress), expected);
    }

    // This check decides whether the card offers a download, and it accepts more than the
    // installer does: a port or a user name in the address passes here. Needed are an entry for
    // this machine's processor, a lower-case https scheme, the exact host and a digest of 64
    // hexadecimal digits in either case.
    void downloadAvailableIsTheLighterCheck_data() {
        QTest::addColumn<QString>("architecture"); // of the only download
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<bool>("arm64Machine");
        QTest::addColumn<bool>("expected");
        const QString url = QString::fromLatin1(imageURL);
        const QString hex = QString::fromLatin1(digest64);
        QTest::newRow("official") << "x86_64" << url << hex << false << true;
        QTest::newRow("x86_64 only on arm64") << "x86_64" << url << hex << true << false;
        QTest::newRow("arm64 on arm64") << "arm64" << url << hex << true << true;
        // QUrl lowers the case of scheme and host when it parses, so a check on the parsed parts
        // alone would let this row and the one with the host in capitals through.
        QTest::newRow("HTTPS") << "x86_64"
                               << "HTTPS://account.quorvessa.example/a.dmg" << hex << false << false;
        QTest::newRow("http") << "x86_64"
                              << "http://account.quorvessa.example/a.dmg" << hex << false << false;
        QTest::newRow("host in capitals") << "x86_64"
                                          << "https://ACCOUNT.quorvessa.example/a.dmg" << hex << false << false;
        QTest::newRow("other host") << "x86_64"
                                    << "https://quorvessa.example/a.dmg" << hex << false << false;
        QTest::newRow("port 8443") << "x86_64"
                                   << "https://account.quorvessa.example:8443/a.dmg" << hex << false << true;
        QTest::newRow("user name") << "x86_64"
                                   << "https://ada@account.quorvessa.example/a.dmg" << hex << false << true;
        // Scheme and host are right; the space and the broken percent sequence are what make the
        // address fail.
        QTest::newRow("not a URL") << "x86_64"
                                   << "https://account.quorvessa.example/a b%zz" << hex << false << false;
        QTest::newRow("relative") << "x86_64"
                                  << "/downloads/a.dmg" << hex << false << false;
        QTest::newRow("63 digits") << "x86_64" << url << hex.left(63) << false << false;
        QTest::newRow("65 digits") << "x86_64" << url << hex + u'a' << false << false;
        QTest::newRow("capital digits") << "x86_64" << url << QString(64, u'F') << false << true;
        QTest::newRow("not hexadecimal") << "x86_64" << url << hex.left(63) + u'g' << false << false;
        // 32 digits, the NUL and 31 more digits make 64 characters. The length is right, so the
        // row passes only if each character is checked and the text is not cut at the NUL.
        QTest::newRow("NUL inside") << "x86_64" << url << hex.left(32) + QChar(u'\0') + hex.left(31) << false << false;
        // In many regular expressions a "$" also matches just before a final line break, which
        // would let these 65 characters pass as 64 digits.
        QTest::newRow("line break after the digits") << "x86_64" << url << hex + u'\n' << false << false;
    }
    void downloadAvailableIsTheLighterCheck() {
        QFETCH(QString, architecture);
        QFETCH(QString, url);
        QFETCH(QString, sha256);
        QFETCH(bool, arm64Machine);
        QFETCH(bool, expected);
        // The fixture was already built in init, so this works only as long as the processor is
        // asked for at the time of the check.
        if (arm64Machine)
            f->env->probe.arm64 = 1;
        CatalogProduct product{
            QStringLiteral("quor-vessa"), QStringLiteral("Quor Vessa"), QStringLiteral("2.4.0"), QString(), {}};
        // The map is keyed by processor, and this is its only entry. On an arm64 machine a product
        // with just an x86_64 entry therefore has no download at all.
        product.downloads.insert(architecture, DownloadAsset{url, sha256, 1000, QStringLiteral("2.4.0")});
        QCOMPARE(f->access().downloadAvailable(product), expected);
    }

    void unavailableDownloadOnArm64DisablesInstall() {
        // Set before the sign-in, because the card is drawn from the probe's answer once the
        // catalog has arrived.
        f->env->probe.arm64 = 1;
        f->signIn(LauncherFixture::catalogJSON(
            {LauncherFixture::productJSON("quor-vessa", {{"x86_64", imageURL, digest64, imageBytes}})}));
        QWidget* card = cards(*f->view).value(0);
        QVERIFY(card);
        QCOMPARE(part<QLabel>(card, "availability")->accessibleName(), text(Copy::downloadUnavailable));
        QVERIFY(!part<QAbstractButton>(card, "install")->isEnabled());
        QCOMPARE(f->view->findChild<QLabel*>(QStringLiteral("processor"))->text(), text(Copy::appleSilicon));
    }

    void buttonsFollowTheGuards_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("online, idle") << "idle" << true;
        QTest::newRow("offline") << "offline" << false;
        QTest::newRow("during a refresh") << "refresh" << false;
    }
    void buttonsFollowTheGuards() {
        QFETCH(QString, situation);
        QFETCH(bool, enabled);
        // With a copy in place the card shows reinstall and open, the two buttons whose enabled
        // state is compared below.
        installCopy();
        f->signIn(LauncherFixture::catalogJSON({installableProduct("quor-vessa")}));
        auto* refresh = f->view->findChild<QAbstractButton*>(QStringLiteral("refresh"));
        if (situation == u"offline") {
            // Both calls are needed. The first refuses new connections, but a connection kept open
            // from the sign-in could still carry the refresh until the second one closes it.
            f->service().loopback.stopListening();
            f->service().loopback.closeConnections();
            refresh->click();
            QTRY_VERIFY(!f->access().working());
            QVERIFY(!f->client->onlineVerified());
            f->access().settle();
        }
        if (situation == u"refresh") {
            Response slow = Response::json(ClientTestSupport::success(LauncherFixture::sessionJSON()));
            // The delay keeps the refresh under way while the buttons are looked at. An immediate
            // answer could end it during settle, and the row would then see the idle state.
            slow.delayMs = 300;
            f->service().answer(QStringLiteral("session"), slow);
            refresh->click();
            QVERIFY(f->access().working());
            f->access().settle();
        }
        QWidget* card = cards(*f->view).value(0);
        QVERIFY(card);
        QVERIFY(shows(card, "reinstall") && shows(card, "open") && !shows(card, "install"));
        QCOMPARE(part<QAbstractButton>(card, "reinstall")->isEnabled(), enabled);
        QCOMPARE(part<QAbstractButton>(card, "open")->isEnabled(), enabled);
        // Refreshing is how an offline user gets back online; only work in progress stops it.
        QCOMPARE(refresh->isEnabled(), situation != u"refresh");
        // Lets the delayed refresh finish before cleanup destroys the fixture. In the other two
        // situations this holds at once.
        QTRY_VERIFY(!f->access().working());
    }

    // The host in capitals makes the download unacceptable while a copy is installed. Reinstall
    // depends on the download and is disabled; open depends only on the copy on disk and must stay
    // usable.
    void openNeedsNoDownload() {
        installCopy();
        f->signIn(LauncherFixture::catalogJSON(
            {installableProduct("quor-vessa", "https://ACCOUNT.quorvessa.example/downloads/quor-vessa.dmg")}));
        QWidget* card = cards(*f->view).value(0);
        QVERIFY(card);
        QCOMPARE(part<QLabel>(card, "availability")->accessibleName(), text(Copy::downloadUnavailable));
        QVERIFY(!part<QAbstractButton>(card, "reinstall")->isEnabled());
        QVERIFY(part<QAbstractButton>(card, "open")->isEnabled());
    }

    // The catalog's texts may be of any length: the card's lines elide or wrap, and the page never grows wider
    // than the window shows nor scrolls sideways.
    void longProductTextsNeverWidenThePage_data() {
        QTest::addColumn<QByteArray>("name"); // as the catalog writes it
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("shownName");
        // W is among the widest letters, and without a space there is no place to wrap, so the
        // line has to be elided.
        const QByteArray unbroken(200, 'W');
        // The phrase has 41 characters with its final space; five of them make 205, and left cuts
        // that to 200, in the middle of the last word.
        const QByteArray words = QByteArray("Quor Vessa Studio Suite for Laser Design ").repeated(5).left(200);
        QTest::newRow("200 characters without a space")
            << unbroken << QByteArray("2.4.0") << QByteArray("Laser design") << false << QString::fromLatin1(unbroken);
        QTest::newRow("200 characters without a space, installed")
            << unbroken << QByteArray("2.4.0") << QByteArray("Laser design") << true << QString::fromLatin1(unbroken);
        QTest::newRow("200 characters of words")
            << words << QByteArray("2.4.0") << QByteArray("Laser design") << false << QString::fromLatin1(words);
        QTest::newRow("long version, installed") << QByteArray("Quor Vessa") << "2.4.0-" + QByteArray(250, 'b')
                                                 << QByteArray("Laser design") << true << QStringLiteral("Quor Vessa");
        QTest::newRow("description of one 300-character word")
            << QByteArray("Quor Vessa") << QByteArray("2.4.0") << QByteArray(300, 'D') << false
            << QStringLiteral("Quor Vessa");
        // The parser turns the escape into a single NUL, so the expected name is 4 + 1 + 200 = 205
        // characters long. Code that treats the name as a C string would stop after "Quor".
        QTest::newRow("NUL inside the name")
            << QByteArray("Quor\\u0000") + QByteArray(200, 'V') << QByteArray("2.4.0") << QByteArray("Laser design")
            << false << QStringLiteral("Quor") + QChar(0) + QString(200, u'V');
    }
    void longProductTextsNeverWidenThePage() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, description);
        QFETCH(bool, installed);
        QFETCH(QString, shownName);
        if (installed)
            installCopy();
        f->signIn(LauncherFixture::catalogJSON({productWithTexts(name, version, description)}));
        // The widths compared below are final only once the view has been shown and laid out.
        f->access().showOnScreen();
        QWidget* card = cards(*f->view).value(0);
        QVERIFY(card);
        auto* page = f->view->findChild<QScrollArea*>();
        // The viewport is what is left of the scroll area beside its frame and any vertical scroll
        // bar that takes up room, so this is the width the user really sees.
        const int visibleWidth = page->viewport()->width();
        QCOMPARE(page->widget()->width(), visibleWidth);
        QCOMPARE(page->horizontalScrollBar()->maximum(), 0);
        // This maps the edge just past the card's last pixel, so it may equal the visible width.
        // The button check below uses QRect::right(), which is the last pixel itself and has to be
        // smaller: in a width of 1000 the last pixel is 999.
        QVERIFY(card->mapTo(page->viewport(), QPoint(card->width(), 0)).x() <= visibleWidth);
        for (const char* button : {"install", "reinstall", "open"}) {
            if (!shows(card, button))
                continue;
            QWidget* widget = part<QWidget>(card, button);
            const QRect place(widget->mapTo(page->viewport(), QPoint(0, 0)), widget->size());
            QVERIFY2(place.left() >= 0 && place.right() < visibleWidth, button);
        }
        QCOMPARE(shows(card, "open"), installed);
        for (const char* line : {"name", "version"}) {
            auto* label = part<QLabel>(card, line);
            // text() is what the label draws after eliding, and that has to fit. The full texts
            // are compared further down, so shortening must not lose the original.
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), line);
        }
        QCOMPARE(part<ElidedLabel>(card, "name")->fullText(), shownName);
        QCOMPARE(part<ElidedLabel>(card, "version")->fullText(),
                 LauncherCopy::text(Copy::version, LauncherLanguage::english, QString::fromLatin1(version)));
        // The card describes every product in its own words; the catalog's description is not shown.
        QCOMPARE(part<LeadingLabel>(card, "description")->plainText(), text(Copy::productDescription));
    }

    void installedStateIsReadOnEveryRedraw() {
        installCopy();
        f->signIn(LauncherFixture::catalogJSON({installableProduct("quor-vessa")}));
        QWidget* card = cards(*f->view).value(0);
        QCOMPARE(part<QLabel>(card, "installedState")->text(), text(Copy::installed));
        QCOMPARE(part<QuorButton>(card, "reinstall")->toolTip(), text(Copy::update));
        QCOMPARE(part<QuorButton>(card, "reinstall")->labelText(), QString());
        // The copy is deleted without telling the view. The redraw has to look at the disk again
        // and update the same card widget, since the old pointer is used for the checks that
        // follow.
        QVERIFY(QDir(f->installedBundle()).removeRecursively());
        f->access().redraw();
        QCOMPARE(part<QLabel>(card, "installedState")->text(), text(Copy::notInstalled));
        QVERIFY(shows(card, "install") && !shows(card, "reinstall") && !shows(card, "open"));
    }

    void emptyCatalogShowsTheEmptyCard() {
        f->signIn(LauncherFixture::catalogJSON({}));
        QVERIFY(cards(*f->view).isEmpty());
        QVERIFY(f->view->findChild<QWidget*>(QStringLiteral("catalogEmpty"))->isVisibleTo(f->view.get()));
        // Refresh has to remain within reach, as it is the way to load a catalog that has been
        // filled since.
        QVERIFY(f->view->findChild<QWidget*>(QStringLiteral("refresh"))->isVisibleTo(f->view.get()));
    }

    // However a card came to be, it shows its product from the moment it appears, with no redraw to help.
    void cardShowsItsProductWhenItAppears_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("name"); // as the catalog writes it
        QTest::addColumn<QString>("shownName");
        const QByteArray plain = "Quor Vessa";
        QTest::newRow("returning user") << "returning" << false << plain << QString::fromLatin1(plain);
        QTest::newRow("returning user, installed") << "returning" << true << plain << QString::fromLatin1(plain);
        // The name goes in as a JSON escape and has to come out of the label as a real NUL between
        // the two words, not shortened to the first.
        QTest::newRow("returning user, NUL inside the name")
            << "returning" << false << QByteArray("Quor\\u0000Vessa") << QStringLiteral("Quor%1Vessa").arg(QChar(0));
        QTest::newRow("sign-in on the shown window") << "sign-in" << false << plain << QString::fromLatin1(plain);
        QTest::newRow("refresh brings another product") << "refresh" << true << plain << QString::fromLatin1(plain);
    }
    void cardShowsItsProductWhenItAppears() {
        QFETCH(QString, road);
        QFETCH(bool, installed);
        QFETCH(QByteArray, name);
        QFETCH(QString, shownName);
        if (installed)
            installCopy();
        const QByteArray catalog = LauncherFixture::catalogJSON({productWithTexts(name)});
        if (road == u"returning") {
            startReturning(catalog);
        } else if (road == u"sign-in") {
            QVERIFY(f->start());
            signInThroughTheForm(Response::json(ClientTestSupport::success(catalog)));
        } else {
            // The road starts with another product, so that the refresh has to replace a card that
            // is already showing. The size check makes sure that card was really there.
            startReturning(LauncherFixture::catalogJSON({installableProduct("quor-lite")}));
            QCOMPARE(cards(*f->view).size(), 1);
            // The new answer must be registered before the click, or the refresh would be given
            // the first catalog again.
            f->service().answer(QStringLiteral("catalog"), ClientTestSupport::success(catalog));
            f->button(QStringLiteral("refresh"))->click();
        }
        QTRY_VERIFY(!f->access().working());
        f->access().settle();
        // Without this, a failed request would show up only as a missing or wrong card further
        // down.
        QCOMPARE(f->access().errorText(), std::nullopt);
        const QList<QWidget*> shown = cards(*f->view);
        QCOMPARE(shown.size(), 1);
        // The id tells the new card from the one of the product shown before the refresh, for
        // which the count of one would hold just as well.
        QCOMPARE(shown.first()->property("productID").toString(), QStringLiteral("quor-vessa"));
        verifyCardShowsItsProduct(shown.first(), installed, shownName);
        QVERIFY(!emptyCardShows());
    }

    // The empty-catalog card stands for a catalog that came back empty, never for one still on its way.
    void emptyCardWaitsForTheCatalog_data() {
        QTest::addColumn<bool>("signedInBefore");
        QTest::addColumn<QString>("answer");
        QTest::newRow("first sign-in, one product") << false << "product";
        QTest::newRow("first sign-in, empty catalog") << false << "empty";
        QTest::newRow("first sign-in, catalog fails") << false << "failure";
        // The empty result of the first session must not outlast the sign-out, or the empty card
        // would flash up while the second catalog is loading.
        QTest::newRow("again after an empty catalog") << true << "product";
    }
    void emptyCardWaitsForTheCatalog() {
        QFETCH(bool, signedInBefore);
        QFETCH(QString, answer);
        QVERIFY(f->start());
        if (signedInBefore) {
            signInThroughTheForm(Response::json(ClientTestSupport::success(LauncherFixture::catalogJSON({}))));
            QTRY_VERIFY(!f->access().working());
            f->access().settle();
            QVERIFY(emptyCardShows());
            // The answer has to be in place before signOut sends its request. Once the session is
            // gone, the form can be used for the second sign-in.
            f->service().answer(QStringLiteral("logout"), ClientTestSupport::success("{}"));
            f->access().signOut();
            QTRY_VERIFY(!f->access().working());
            QVERIFY(!f->client->session());
        }
        Response catalog = Response::json(
            answer == u"failure"
                ? ClientTestSupport::failure("SERVER_ERROR", "The catalog is unavailable.")
                : ClientTestSupport::success(LauncherFixture::catalogJSON(
                      answer == u"empty" ? QList<QByteArray>() : QList<QByteArray>{installableProduct("quor-vessa")})),
            answer == u"failure" ? 500 : 200);
        // Opens a gap of half a second between the end of the login and the arrival of the
        // catalog. The checks for the state in between have to fit into it.
        catalog.delayMs = 500;
        signInThroughTheForm(catalog);
        // Signed in, the catalog still on its way: the library shows, with neither card.
        QTRY_VERIFY(f->client->session().has_value());
        f->access().settle();
        // Shows that the catalog is still on its way. If it had already arrived, the two checks
        // for missing cards would say nothing about the time of waiting.
        QVERIFY(f->client->busy());
        QCOMPARE(f->access().shownContent(), QStringList{QStringLiteral("library")});
        QVERIFY(!emptyCardShows());
        QVERIFY(cards(*f->view).isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(!f->access().working(), 10000);
        f->access().settle();
        // The three answers have three separate outcomes: a product gives a card, an empty catalog
        // gives the empty card, and a failure gives neither of them but an error text.
        QCOMPARE(emptyCardShows(), answer == u"empty");
        QCOMPARE(cards(*f->view).size(), answer == u"product" ? 1 : 0);
        QCOMPARE(f->access().errorText().has_value(), answer == u"failure");
    }

    // Here the catalog is already known to be empty, so loading it again must not hide the card.
    // The catalog answer from the start stays registered, and the refresh ends with an empty
    // catalog once more.
    void emptyCardStaysWhileARefreshRuns() {
        startReturning(LauncherFixture::catalogJSON({}));
        QVERIFY(emptyCardShows());
        Response slow = Response::json(ClientTestSupport::success(LauncherFixture::sessionJSON()));
        // Holds the refresh at its session request long enough for the card to be checked in the
        // middle of it.
        slow.delayMs = 300;
        f->service().answer(QStringLiteral("session"), slow);
        f->button(QStringLiteral("refresh"))->click();
        QVERIFY(f->access().working());
        f->access().settle();
        QVERIFY(emptyCardShows());
        QTRY_VERIFY(!f->access().working());
        f->access().settle();
        QVERIFY(emptyCardShows());
    }

    void installsFromTheCardThroughTheService() {
        f->signIn(LauncherFixture::catalogJSON({installableProduct("quor-vessa")}));
        f->service().loopback.respondWith(servedImage());
        QWidget* card = cards(*f->view).value(0);
        QCOMPARE(part<QLabel>(card, "installedState")->text(), text(Copy::notInstalled));
        QStringList words;
        // What the card shows once the redraw of each new step has run.
        connect(f->installer.get(), &ProductInstaller::phaseChanged, this, [&] {
            // The signal arrives before the card has been redrawn for the new step. A timer of
            // zero waits until the event loop has dealt with the redraw; reading at once would
            // record the word of the step before.
            QTimer::singleShot(0, this, [&] {
                if (shows(card, "progress"))
                    words.append(part<QLabel>(card, "status")->text());
            });
        });
        part<QAbstractButton>(card, "install")->click();
        // The installer has to be busy as soon as the click returns, or the wait for the end of
        // the work could pass before it has begun.
        QVERIFY(f->installer->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!f->access().working(), 30000);
        QCOMPARE(f->access().errorText(), std::nullopt);
        // Several steps share a word; mounting, for example, also reads as verifying. The first
        // occurrence of each word is kept, so the three left over show the order in which the
        // words first appeared.
        words.removeDuplicates();
        QCOMPARE(words, (QStringList{text(Copy::download), text(Copy::verifying), text(Copy::installing)}));
        // By the time of the final step the card has gone back from its progress to its state, so
        // the word for complete is not seen on it.
        QVERIFY(!words.contains(text(Copy::complete)));
        f->access().settle();
        QCOMPARE(part<QLabel>(card, "installedState")->text(), text(Copy::installed));
        // Looks at the disk itself, so a card that merely claims to be installed is not enough.
        QVERIFY(QFileInfo::exists(f->installedBundle() + QStringLiteral("/Contents/MacOS/QuorVessa")));

        RecordingWorkspace workspace;
        // Installed before the click, so that the request to open ends in the record and no
        // application is started. Cleanup takes it out again.
        Workspace::install(&workspace);
        part<QAbstractButton>(card, "open")->click();
        QTRY_VERIFY(!f->access().working());
        QCOMPARE(f->access().errorText(), std::nullopt);
        QCOMPARE(workspace.opened, QStringList{f->installedBundle()});
    }

    void everyCardShowsTheProgressDuringAnInstallation() {
        f->signIn(LauncherFixture::catalogJSON({installableProduct("quor-vessa"), installableProduct("quor-lite")}));
        QList<QWidget*> shown = cards(*f->view);
        QCOMPARE(shown.size(), 2);
        // Install is clicked in the first card only, yet both must change, because the progress
        // belongs to the one installer that the cards share.
        installUntilTheDownloadStalls(shown.first());
        for (QWidget* card : shown) {
            QVERIFY(shows(card, "progress") && !shows(card, "state"));
            QCOMPARE(part<QLabel>(card, "status")->text(), text(Copy::download));
            QCOMPARE(part<QLabel>(card, "percentage")->text(), QStringLiteral("65%"));
        }
        // Every other action waits.
        f->view->findChild<QAbstractButton*>(QStringLiteral("refresh"))->click();
        // The one session request comes from the sign-in. A refresh that was let through during
        // the installation would make it two.
        QCOMPARE(f->service().actions().count(QStringLiteral("session")), 1);

        // Breaking the stalled connection is what ends the download. It counts as a failure, so an
        // error has to appear, and the cards must go back to not installed, leaving no trace of
        // the 65 percent.
        f->service().loopback.closeConnections();
        QTRY_VERIFY_WITH_TIMEOUT(!f->access().working(), 30000);
        f->access().settle();
        QVERIFY(f->access().errorText().has_value());
        for (QWidget* card : shown)
            QCOMPARE(part<QLabel>(card, "installedState")->text(), text(Copy::notInstalled));
    }

    void installerRefusesWhatTheCardAccepts() {
        // The port is the only thing wrong with this address. downloadAvailable lets it pass, so
        // the card offers the product, and the refusal comes from the installer after the click.
        const QByteArray url = "https://account.quorvessa.example:8443/downloads/quor-vessa.dmg";
        f->signIn(LauncherFixture::catalogJSON({installableProduct("quor-vessa", url)}));
        QWidget* card = cards(*f->view).value(0);
        QCOMPARE(part<QLabel>(card, "availability")->accessibleName(), text(Copy::intel));
        part<QAbstractButton>(card, "install")->click();
        QTRY_VERIFY(!f->access().working());
        try {
            // Runs the installer's check directly on the same catalog entry to get the error it
            // throws. The message is then compared with the one in the window, so the test holds
            // no copy of the wording.
            ProductInstaller::validateManifest(f->client->products().first(), QStringLiteral("full"),
                                               DeviceIdentity::architecture());
            QFAIL("the installer accepted the entry");
        } catch (const LicenseAPIError& error) {
            QCOMPARE(error.code, QStringLiteral("DOWNLOAD_UNAVAILABLE"));
            QCOMPARE(f->access().errorText(), std::optional<QString>(error.message));
        }
    }

    // Makes one row for each pair of language and state, five states to a language. The state's
    // name also becomes part of the picture's file name.
    void rendersTheLibraryInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("state");
        for (const LauncherLanguage language : LauncherLanguage::allCases())
            for (const char* state : {"not-installed", "installed", "installing", "empty", "long-name"})
                QTest::addRow("%s, %s", qPrintable(language.rawValue()), state) << language.rawValue() << state;
    }
    void rendersTheLibraryInEveryLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, state);
        QSettings(QStringLiteral("Quor Vessa"), QStringLiteral("Launcher"))
            .setValue(LauncherView::languageKey, language);
        if (state == u"installed")
            installCopy();
        QList<QByteArray> products{installableProduct("quor-vessa")};
        if (state == u"empty")
            products.clear();
        else if (state == u"long-name")
            products = {productWithTexts(QByteArray("Quor Vessa Studio Suite for Laser Design ").repeated(5).left(200),
                                         "2.4.0-" + QByteArray(120, 'b'))};
        f->signIn(LauncherFixture::catalogJSON(products));
        // Stopping at the stall gives the same picture on every run: the bar stands at 65 percent
        // in each language, however fast the machine is.
        if (state == u"installing")
            installUntilTheDownloadStalls(cards(*f->view).value(0));
        saveScreen(QStringLiteral("library-%1-%2").arg(state, language));
        if (state == u"installing") {
            // The picture is taken, so the held download is broken off and waited for. Otherwise
            // cleanup would destroy the fixture with an installation still running.
            f->service().loopback.closeConnections();
            QTRY_VERIFY_WITH_TIMEOUT(!f->access().working(), 30000);
        }
    }
};

QTEST_MAIN(TestLibraryScreen)
#include "TestLibraryScreen.moc"
