/*
 * Sends requests through Qt's network classes to a LoopbackService and checks both what the client
 * receives and what the service records. The tests cover tunnels, connection reuse, signatures,
 * body framing, and answers that are cut, stalled or delayed. Each test gets a fresh service and a
 * manager built from that service's transport options. A test usually sets the response, sends the
 * request and passes the reply to finish, which waits in a nested event loop and returns a summary
 * that outlives the reply.
 */
#include "EphemeralNetwork.h"
#include "LoopbackService.h"
#include "P256SigningKey.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QtTest>

// The data tables below carry these types through QVariant, which needs them known to the
// meta-type system.
Q_DECLARE_METATYPE(LoopbackService::Response)
Q_DECLARE_METATYPE(LoopbackService::Response::Framing)

namespace {

// The .example domain is reserved and has no public hosts, so a request that bypassed the
// service's tunnel would fail instead of reaching a server.
const QUrl endpoint(QStringLiteral("https://account.quorvessa.example/api/v1/index.php"));

// Copies of what the tests compare, valid after the reply is gone. The size and hash cover the
// received body even when the body itself was not kept.
struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray sha256;
    qint64 size = 0;
};

} // namespace

class TestLoopbackService : public QObject {
    Q_OBJECT

    LoopbackService* service = nullptr;
    QNetworkAccessManager* manager = nullptr;

    QNetworkRequest request(const QUrl& url = endpoint) const {
        QNetworkRequest r(url);
        // The TLS settings come from the current test's service, so init must have run before.
        r.setSslConfiguration(EphemeralNetwork::tlsConfiguration(service->transportOptions()));
        // Redirects are handed back unfollowed, so one call stays one request.
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        return r;
    }

    // Runs the reply to its end, hashing the body as it arrives; keeps the body itself only when asked to.
    static Fetched finish(QNetworkReply* reply, bool keepBody = true) {
        Fetched fetched;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QObject::connect(reply, &QNetworkReply::readyRead, [&] {
            const QByteArray piece = reply->readAll();
            hash.addData(piece);
            fetched.size += piece.size();
            if (keepBody)
                fetched.body += piece;
        });
        // A finished reply does not emit finished again, and waiting for it would hang. The stall
        // test passes in such a reply after aborting it.
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // Collects bytes still buffered, including those that arrived before readyRead was
        // connected. An aborted reply is closed and can't be read.
        const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
        hash.addData(rest);
        fetched.size += rest.size();
        if (keepBody)
            fetched.body += rest;
        fetched.sha256 = hash.result();
        fetched.error = reply->error();
        // When no HTTP answer arrived the attribute is empty and the status becomes 0.
        fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return fetched;
    }

private slots:
    void init() {
        service = new LoopbackService;
        manager = EphemeralNetwork::makeManager(service->transportOptions());
    }
    void cleanup() {
        // The manager goes first, so its connections end while the service still exists.
        delete manager;
        delete service;
    }

    void answersThroughTheTunnelAndRecordsTheRequest() {
        // A status of 201 shows that the answer set here came through, which the common 200 would
        // not.
        service->respondWith(LoopbackService::Response::json(R"({"ok":true})", 201));
        QNetworkRequest r = request();
        r.setRawHeader("Content-Type", "application/json");
        r.setRawHeader("X-First", "1");
        r.setRawHeader("X-Second", "2");
        const Fetched fetched = finish(manager->post(r, QByteArray(R"({"action":"ping"})")));

        QCOMPARE(fetched.error, QNetworkReply::NoError);
        QCOMPARE(fetched.status, 201);
        QCOMPARE(fetched.body, QByteArray(R"({"ok":true})"));
        QCOMPARE(service->requests().size(), 1);
        const LoopbackService::Request& seen = service->requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.target, QByteArray("/api/v1/index.php"));
        QCOMPARE(seen.body, QByteArray(R"({"action":"ping"})"));
        // The URL names no port, so the client asks the tunnel for 443, the default of https.
        QCOMPARE(seen.tunnel, QByteArray("account.quorvessa.example:443"));
        const QList<QByteArray> names = seen.headerNames();
        QVERIFY(names.indexOf("X-First") < names.indexOf("X-Second"));
        // The header was sent as X-Second; the lookup must ignore case.
        QCOMPARE(seen.header("x-second"), QByteArray("2"));
        // No signature headers were sent, so there is nothing to verify and the request must not
        // count as signed.
        QVERIFY(seen.signedString.isEmpty());
        QVERIFY(!seen.signatureValid);
    }

    void keepsTheConnectionAlive() {
        service->respondWith(LoopbackService::Response::json("{}"));
        QCOMPARE(finish(manager->get(request())).error, QNetworkReply::NoError);
        QCOMPARE(finish(manager->get(request())).error, QNetworkReply::NoError);
        QCOMPARE(service->requests().size(), 2);
        // The same connection number and a single tunnel show that the second request reused the
        // open connection.
        QCOMPARE(service->requests()[0].connection, service->requests()[1].connection);
        QCOMPARE(service->tunnelCount(), 1);
    }

    void refusesTunnelsToOtherTargets() {
        const Fetched fetched = finish(manager->get(request(QUrl(QStringLiteral("https://other.example/")))));
        QVERIFY(fetched.error != QNetworkReply::NoError);
        // The refused target is recorded as asked for but not counted as a tunnel, and no HTTP
        // request gets through.
        QCOMPARE(service->tunnelRequests(), QList<QByteArray>{"other.example:443"});
        QCOMPARE(service->tunnelCount(), 0);
        QVERIFY(service->requests().isEmpty());
    }

    void checksTheSignatureOnItsOwn_data() {
        QTest::addColumn<bool>("tamper");
        QTest::newRow("as signed") << false;
        QTest::newRow("body changed") << true;
    }
    void checksTheSignatureOnItsOwn() {
        QFETCH(bool, tamper);
        const P256SigningKey key = P256SigningKey::generate();
        const QByteArray body = R"({"action":"login","email":"a@b.example"})";
        // The signed text is timestamp, nonce, action and the body's SHA-256 in hex, joined by
        // newlines. The service has to arrive at the same text from the headers and body it
        // receives.
        const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
        const QByteArray signedString = "1700000000\nnonce-1\nlogin\n" + digest;
        QNetworkRequest r = request();
        r.setRawHeader("Content-Type", "application/json");
        // PEM text contains line breaks, which a header value can't hold, so it travels as Base64.
        r.setRawHeader("X-Quor-Public-Key", key.publicKeyPEM().toUtf8().toBase64());
        r.setRawHeader("X-Quor-Timestamp", "1700000000");
        r.setRawHeader("X-Quor-Nonce", "nonce-1");
        r.setRawHeader("X-Quor-Signature", key.signature(signedString).toBase64());
        // The change happens after signing, so the headers still belong to the old body. Replacing
        // "a@b" by "c@d" keeps the length, which leaves the digest to reveal it; the copy keeps
        // body itself unchanged.
        finish(manager->post(r, tamper ? QByteArray(body).replace("a@b", "c@d") : body));

        const LoopbackService::Request& seen = service->requests().first();
        QCOMPARE(seen.signatureValid, !tamper);
        if (!tamper)
            QCOMPARE(seen.signedString, signedString);
    }

    // These are the three ways HTTP/1.1 can mark the end of a body: a length given in advance, a
    // final empty chunk, or the closing of the connection.
    void streamsGeneratedBodies_data() {
        QTest::addColumn<LoopbackService::Response::Framing>("framing");
        QTest::newRow("content length") << LoopbackService::Response::Framing::ContentLength;
        QTest::newRow("chunked") << LoopbackService::Response::Framing::Chunked;
        QTest::newRow("closed at end") << LoopbackService::Response::Framing::CloseDelimited;
    }
    void streamsGeneratedBodies() {
        QFETCH(LoopbackService::Response::Framing, framing);
        // This is 9,437,201 bytes. The extra 17 keep it from being a multiple of a power-of-two
        // buffer, so a short last piece is tested too.
        const qint64 size = 9 * 1024 * 1024 + 17;
        service->respondWith(LoopbackService::Response::generated(size, framing));
        const Fetched fetched = finish(manager->get(request()), false);
        QCOMPARE(fetched.error, QNetworkReply::NoError);
        QCOMPARE(fetched.size, size);
        QCOMPARE(fetched.sha256, LoopbackService::generatedSha256(size));
        // Offsets 250, 251 and 252 give 250, 0 and 1, as a pattern repeating after 251 bytes does.
        // Since 251 is no power of two, two swapped blocks of 4096 bytes would change the hash.
        QCOMPARE(LoopbackService::generatedBytes(250, 3), QByteArray("\xfa\x00\x01", 3));
    }

    void servesAFileBody() {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("image.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The body has 716,803 bytes, and its ending differs from the filler, so a lost or
        // misplaced tail shows.
        const QByteArray contents = QByteArray(700 * 1024, 'q') + "end";
        file.write(contents);
        // Closing flushes the contents before the service opens the file by its name.
        file.close();
        LoopbackService::Response response;
        response.bodyFile = file.fileName();
        service->respondWith(response);
        const Fetched fetched = finish(manager->get(request()));
        QCOMPARE(fetched.error, QNetworkReply::NoError);
        QCOMPARE(fetched.body, contents);
    }

    void cutsTheConnectionWhenAsked_data() {
        QTest::addColumn<LoopbackService::Response>("response");
        LoopbackService::Response partial = LoopbackService::Response::generated(4 * 1024 * 1024);
        // The connection ends after 1 MiB of the 4 MiB body.
        partial.dropAfter = 1024 * 1024;
        QTest::newRow("after some body bytes") << partial;
        QTest::newRow("without an answer") << LoopbackService::Response::drop();
    }
    void cutsTheConnectionWhenAsked() {
        QFETCH(LoopbackService::Response, response);
        service->respondWith(response);
        const Fetched fetched = finish(manager->get(request()), false);
        QVERIFY(fetched.error != QNetworkReply::NoError);
        // An upper bound, because the client may lose bytes in flight when the connection drops,
        // and the row without an answer delivers none.
        QVERIFY(fetched.size <= 1024 * 1024);
    }

    void stallsWithTheConnectionOpen() {
        LoopbackService::Response response = LoopbackService::Response::generated(1000);
        response.stallAfter = 400;
        service->respondWith(response);
        // The spy is connected before the request is sent, so the signal can't be missed.
        QSignalSpy stalled(service, &LoopbackService::stalled);
        QNetworkReply* reply = manager->get(request());
        QVERIFY(stalled.wait(5000));
        // A further 100 ms gives late bytes or an early end the chance to show up.
        QTest::qWait(100);
        QVERIFY(!reply->isFinished());
        // Nothing has read from the reply yet, so the whole 400 bytes sent before the stall are
        // still buffered.
        QCOMPARE(reply->bytesAvailable(), 400);
        // abort ends the reply at once, so finish has nothing to wait for and just reports the
        // cancellation.
        reply->abort();
        QCOMPARE(finish(reply).error, QNetworkReply::OperationCanceledError);
    }

    void answersAfterADelayAndInQueueOrder() {
        LoopbackService::Response late = LoopbackService::Response::json("first");
        late.delayMs = 50;
        service->enqueue(late);
        service->enqueue(LoopbackService::Response::json("second"));
        // The queued answers are used up first, one per request; this one serves the third
        // request, once the queue is empty.
        service->respondWith(LoopbackService::Response::json("handler"));
        QCOMPARE(finish(manager->get(request())).body, QByteArray("first"));
        QCOMPARE(finish(manager->get(request())).body, QByteArray("second"));
        QCOMPARE(finish(manager->get(request())).body, QByteArray("handler"));
    }

    void refusesConnectionsOnceStopped() {
        service->stopListening();
        service->closeConnections();
        // The manager still uses the address it got in init, where nothing listens any more, so
        // the request fails before a tunnel opens.
        const Fetched fetched = finish(manager->get(request()));
        QVERIFY(fetched.error != QNetworkReply::NoError);
        QCOMPARE(service->tunnelCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLoopbackService)
#include "TestLoopbackService.moc"
