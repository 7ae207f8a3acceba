/*
 * Checks the sign-in and registration form by using it as a user would: typing, clicking, tabbing
 * and pressing Return. A test scripts the service, calls start() to show the view and finish
 * start-up, acts on controls found by name, and compares the view's state with the actions the
 * service received. Answers that start-up needs must be scripted before start(); later ones may
 * replace them. Redraws are deferred, so a test calls settle() between changing state and reading
 * the widgets that depend on it.
 */
#include "ScreenFixture.h"

#include "QuorButton.h"
#include "QuorField.h"
#include "QuorPalette.h"

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QStandardPaths>

using namespace ClientTestSupport;

namespace {

QString repeated(const QString& piece, int times) {
    return piece.repeated(times);
}

// Whether the ring shows: the control looks different with the focus, and the tint runs along its left edge.
bool showsFocusRing(QWidget* control) {
    const QImage focused = control->grab().toImage();
    control->clearFocus();
    const QImage unfocused = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    const QColor edge = focused.pixelColor(1, focused.height() / 2);
    const QColor tint = QuorPalette::teal();
    return focused != unfocused && qAbs(edge.red() - tint.red()) < 12 && qAbs(edge.green() - tint.green()) < 12 &&
           qAbs(edge.blue() - tint.blue()) < 12;
}

// At least one request must have arrived, as last() on an empty list is not allowed.
QJsonObject lastRequest(const ScriptedService& service) {
    return service.loopback.requests().last().json();
}

} // namespace

class TestAuthenticationScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> screen;

private slots:
    // The picture folder has to exist before a rendering test saves into it, since QImage::save()
    // does not create folders.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QDir().mkpath(QStringLiteral(QV_SCREENS_DIR));
    }
    void init() { screen = std::make_unique<ScreenFixture>(); }
    void cleanup() { screen.reset(); }

    // The rows pin down the order of the checks as well as their limits. A blank e-mail or an
    // empty password stops the form silently; then, when registering, come the blank name, the
    // name's length, the password's minimum and its maximum. Sign-in applies none of the
    // registration limits.
    void authenticateChecksInOrder_data() {
        QTest::addColumn<bool>("registering");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");   // empty: no message
        QTest::addColumn<QString>("request"); // the action sent, empty: none
        const QString twelve = QStringLiteral("twelve-chars");
        const QString mail = QStringLiteral("ada@quorvessa.example");
        // Tells a limit on bytes from one on characters: 53 of these are 159 bytes and 54 are 162,
        // on either side of the name's limit of 160.
        const QString threeBytes = QStringLiteral("\u20AC"); // one character, three UTF-8 bytes
        // Three emoji of four bytes each and two joiners of three make 18 bytes in five code
        // points, which a reader sees as one character.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character, 18 bytes

        QTest::newRow("e-mail of spaces and line breaks") << false << ""
                                                          << " \n\t "
                                                          << "secret"
                                                          << ""
                                                          << "";
        QTest::newRow("empty password") << false << "" << mail << ""
                                        << ""
                                        << "";
        // The password is not trimmed, so spaces count as a password here, whereas an e-mail of
        // spaces counts as empty.
        QTest::newRow("sign-in: password of spaces is sent") << false << "" << mail << "   "
                                                             << ""
                                                             << "login";
        QTest::newRow("sign-in: one character is sent") << false << "" << mail << "x"
                                                        << ""
                                                        << "login";
        QTest::newRow("sign-in: e-mail sent trimmed") << false << ""
                                                      << "  " + mail + "\n"
                                                      << "x"
                                                      << ""
                                                      << "login";
        QTest::newRow("register: 160 ASCII name") << true << repeated("a", 160) << mail << twelve << ""
                                                  << "register";
        QTest::newRow("register: 161 ASCII name") << true << repeated("a", 161) << mail << twelve << "shorter"
                                                  << "";
        QTest::newRow("register: 53 three-byte letters") << true << repeated(threeBytes, 53) << mail << twelve << ""
                                                         << "register";
        QTest::newRow("register: 54 three-byte letters")
            << true << repeated(threeBytes, 54) << mail << twelve << "shorter"
            << "";
        // The length is measured before trimming: 1 + 159 + 1 = 161 is refused, although the 159
        // letters alone would fit.
        QTest::newRow("register: spaces around the name count")
            << true << " " + repeated("a", 159) + " " << mail << twelve << "shorter"
            << "";
        QTest::newRow("register: name sent trimmed") << true << "\t Ada Lovelace \n"
                                                     << mail << twelve << ""
                                                     << "register";
        QTest::newRow("register: name of spaces") << true << "   " << mail << twelve << "name"
                                                  << "";
        // Name and password are both wrong here; the message about the name wins.
        QTest::newRow("register: empty name with short password") << true << "" << mail << "short"
                                                                  << "name"
                                                                  << "";
        QTest::newRow("register: blank e-mail is checked before the name") << true << ""
                                                                           << " \n " << twelve << ""
                                                                           << "";
        QTest::newRow("register: empty password is checked before the name") << true << "" << mail << ""
                                                                             << ""
                                                                             << "";
        // The name's length also comes before the password: 161 letters are reported, not the 11
        // characters.
        QTest::newRow("register: long name with short password")
            << true << repeated("a", 161) << mail << repeated("p", 11) << "shorter"
            << "";
        // Five characters in 90 bytes miss the minimum and exceed the maximum at once; the minimum
        // is reported, so it is checked first.
        QTest::newRow("register: few characters of many bytes")
            << true << "Ada" << mail << repeated(family, 5) << "minimum"
            << "";
        QTest::newRow("register: 11 characters") << true << "Ada" << mail << repeated("p", 11) << "minimum"
                                                 << "";
        QTest::newRow("register: 12 characters") << true << "Ada" << mail << repeated("p", 12) << ""
                                                 << "register";
        QTest::newRow("register: 12 spaces") << true << "Ada" << mail << repeated(" ", 12) << ""
                                             << "register";
        // One emoji and ten letters are 11 characters, one short of the minimum of 12. Counting
        // code points would give 15 and let it pass.
        QTest::newRow("register: emoji of several code points is one character")
            << true << "Ada" << mail << family + repeated("p", 10) << "minimum"
            << "";
        // Four emoji and eight letters reach the 12 characters, but 4 × 18 + 8 = 80 bytes exceed
        // the maximum of 72.
        QTest::newRow("register: emoji counts all its bytes")
            << true << "Ada" << mail << repeated(family, 4) + repeated("p", 8) << "maximum"
            << "";
        QTest::newRow("register: 72 ASCII") << true << "Ada" << mail << repeated("p", 72) << ""
                                            << "register";
        QTest::newRow("register: 73 ASCII") << true << "Ada" << mail << repeated("p", 73) << "maximum"
                                            << "";
        // Only 25 characters, yet 75 bytes: the maximum counts bytes, as the minimum counts
        // characters.
        QTest::newRow("register: 25 three-byte letters")
            << true << "Ada" << mail << repeated(threeBytes, 25) << "maximum"
            << "";
        // The length is given because the text would otherwise end at the NUL, leaving a name of
        // just "A".
        QTest::newRow("register: NUL inside the name is sent")
            << true << QString::fromUtf16(u"A\0da", 4) << mail << twelve << ""
            << "register";
    }

    void authenticateChecksInOrder() {
        QFETCH(bool, registering);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, error);
        QFETCH(QString, request);
        // Has to be stored before start(), so that the registration below runs with this code in
        // the settings.
        ScreenFixture::storeLanguage(QStringLiteral("de"));
        // Both answers are failures on purpose: the form stays open, and its fields can be
        // compared after the request.
        screen->service().answer(QStringLiteral("login"), failure("INVALID_CREDENTIALS", "No."));
        screen->service().answer(QStringLiteral("register"), failure("EMAIL_TAKEN", "Taken."));
        QVERIFY(screen->start());
        if (registering)
            QTest::mouseClick(screen->button("registerTab"), Qt::LeftButton);
        // The name is filled in for sign-in too, where its field is hidden; the sign-in rows leave
        // it empty.
        screen->field("nameInput")->setText(name);
        screen->field("emailInput")->setText(email);
        screen->field("passwordInput")->setText(password);
        // Return submits from the field, so the form's own checks run even for input that leaves
        // the submit button disabled.
        QTest::keyClick(screen->field("passwordInput"), Qt::Key_Return);

        // Turns the short words of the data rows into copy keys. A word missing here makes at()
        // throw instead of passing unnoticed.
        const std::map<QString, Copy> errors{{"name", Copy::accountNameError},
                                             {"shorter", Copy::shorterNameError},
                                             {"minimum", Copy::passwordError},
                                             {"maximum", Copy::passwordLongError}};
        if (!error.isEmpty())
            QCOMPARE(screen->access().errorText(), std::optional(screen->access().t(errors.at(error))));
        // Refused input is settled within the key press: no work starts, and once start-up is set
        // aside the service has seen no action.
        if (request.isEmpty()) {
            QCOMPARE(screen->access().working(), false);
            if (error.isEmpty())
                QCOMPARE(screen->access().errorText(), std::nullopt);
            QCOMPARE(screen->actionsAfterStartup(), QStringList());
            return;
        }
        // The view is working as soon as the key press returns; otherwise the wait below could
        // pass before the request had begun.
        QVERIFY(screen->access().working());
        QTRY_VERIFY(!screen->access().working());
        QCOMPARE(screen->actionsAfterStartup(), QStringList{request});
        const QJsonObject sent = lastRequest(screen->service());
        // The address is trimmed on its way out only. The password goes as typed, so three spaces
        // arrive as three spaces.
        QCOMPARE(sent.value("email").toString(), email.trimmed());
        QCOMPARE(sent.value("password").toString(), password);
        if (registering) {
            QCOMPARE(sent.value("name").toString(), name.trimmed());
            // A stored code that names none of the four languages creates the account in English.
            QCOMPARE(sent.value("language").toString(), QStringLiteral("en"));
        }
        // The failure shows, and every field keeps its value.
        QVERIFY(screen->access().errorText().has_value());
        QCOMPARE(screen->field("passwordInput")->text(), password);
        // Compared with the untrimmed input: sending must not rewrite what the user typed.
        QCOMPARE(screen->field("emailInput")->text(), email);
    }

    void choosingATabClearsTheMessage() {
        QVERIFY(screen->start());
        QTest::mouseClick(screen->button("registerTab"), Qt::LeftButton);
        QVERIFY(screen->access().registering());
        screen->field("emailInput")->setText("ada@quorvessa.example");
        screen->field("passwordInput")->setText("short");
        // The name is still blank, so this is refused and leaves a message for the tab to clear.
        QTest::keyClick(screen->field("emailInput"), Qt::Key_Return);
        QVERIFY(screen->access().errorText().has_value());
        QTest::mouseClick(screen->button("signInTab"), Qt::LeftButton);
        QVERIFY(!screen->access().registering());
        QCOMPARE(screen->access().errorText(), std::nullopt);
        screen->access().settle();
        // The name field is hidden, not removed, so its visibility is asked for rather than its
        // existence.
        QVERIFY(!screen->find("nameInput")->isVisibleTo(screen->view.get()));
        QCOMPARE(screen->field("emailInput")->text(), QStringLiteral("ada@quorvessa.example"));
    }

    // The button needs an e-mail that is more than white space and a password that is not empty.
    // Its state follows on the redraw, which is why settled() lets that run before each reading.
    void submitFollowsItsEnablingRule() {
        QVERIFY(screen->start());
        QAbstractButton* submit = screen->button("submit");
        auto settled = [&] {
            screen->access().settle();
            return submit->isEnabled();
        };
        QVERIFY(!settled());
        screen->field("emailInput")->setText(" \n ");
        screen->field("passwordInput")->setText("x");
        QVERIFY(!settled());
        screen->field("emailInput")->setText("ada@quorvessa.example");
        QVERIFY(settled());
        screen->field("passwordInput")->setText("");
        QVERIFY(!settled());
    }

    void offlineDisablesSubmitButReturnStillSignsIn() {
        // The 503 with a page instead of JSON lets start-up finish without the service being
        // verified, which is the state under test.
        screen->service().answer(QStringLiteral("bootstrap"), "<html>down</html>", 503);
        screen->service().answer(QStringLiteral("login"), success(sessionData("active")));
        screen->service().answer(QStringLiteral("catalog"), success(catalogData({})));
        QVERIFY(screen->start());
        QVERIFY(!screen->client->onlineVerified());
        screen->field("emailInput")->setText("ada@quorvessa.example");
        screen->field("passwordInput")->setText("x");
        screen->access().settle();
        // Both fields are filled, so it is the missing connection that disables the button.
        QVERIFY(!screen->button("submit")->isEnabled());
        QWidget* form = screen->find("authentication");
        QVERIFY(form->findChild<QWidget*>("connectionBanner")->isVisibleTo(form));
        // Return takes a path of its own past the disabled button and still sends the login.
        QTest::keyClick(screen->field("emailInput"), Qt::Key_Return);
        QTRY_VERIFY(screen->client->session().has_value());
        // Only the first action is compared, as further requests may follow the login.
        QCOMPARE(screen->actionsAfterStartup().first(), QStringLiteral("login"));
    }

    void signInReachesTheLibraryWithThePasswordCleared() {
        screen->service().answer(QStringLiteral("login"), success(sessionData("active")));
        screen->service().answer(QStringLiteral("catalog"), success(catalogData({"quor-vessa"})));
        QVERIFY(screen->start());
        screen->field("emailInput")->setText("ada@quorvessa.example");
        screen->field("passwordInput")->setText("correct horse");
        // Left on the account screen when an earlier session ended.
        screen->access().showAccount();
        screen->access().settle();
        QTest::mouseClick(screen->button("submit"), Qt::LeftButton);
        // Either sign will do: the button may not be redrawn yet when the view is already working.
        QVERIFY(!screen->button("submit")->isEnabled() || screen->access().working());
        QTRY_VERIFY(!screen->access().working());
        screen->access().settle();
        QCOMPARE(screen->access().shownContent(), QStringList{QStringLiteral("library")});
        QCOMPARE(screen->access().password(), QString());
        QCOMPARE(screen->field("emailInput")->text(), QStringLiteral("ada@quorvessa.example"));
    }

    // Registration closes while its tab is open. Hiding the tab is not enough: the mode itself has
    // to change, or the form would go on registering with no way back to sign-in.
    void closedRegistrationFallsBackToSignIn() {
        QVERIFY(screen->start());
        QTest::mouseClick(screen->button("registerTab"), Qt::LeftButton);
        screen->access().settle();
        QVERIFY(screen->find("nameInput")->isVisibleTo(screen->view.get()));
        screen->service().answer(QStringLiteral("bootstrap"), success(bootstrapData(false)));
        // Runs the client's bootstrap as an action of the view, so that working() tells when the
        // new answer has been taken in.
        screen->access().perform(
            [&]() -> QCoro::Task<> { co_await screen->client->bootstrap(LauncherLanguage::english); });
        QTRY_VERIFY(!screen->access().working());
        screen->access().settle();
        QVERIFY(!screen->access().registering());
        QVERIFY(!screen->button("registerTab")->isVisibleTo(screen->view.get()));
        QVERIFY(!screen->find("nameInput")->isVisibleTo(screen->view.get()));
        QCOMPARE(screen->button("submit")->accessibleName(), screen->access().t(Copy::signIn));
    }

    void everyControlHasAName() {
        QVERIFY(screen->start());
        // Each mode shows other controls, so both are gone through. Hidden controls are skipped,
        // as they are not offered to the user.
        for (bool registering : {false, true}) {
            QTest::mouseClick(screen->button(registering ? "registerTab" : "signInTab"), Qt::LeftButton);
            screen->access().settle();
            for (QWidget* control : screen->view->findChildren<QWidget*>()) {
                const bool isControl = qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control);
                if (isControl && control->isVisibleTo(screen->view.get()))
                    QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
            }
        }
    }

    void signInOpensWithTheFocusInTheEmailField() {
        QVERIFY(screen->start());
        // Qt reports a focus widget only while the window is active, so the focus cannot be judged
        // before that.
        QVERIFY(QTest::qWaitForWindowActive(screen->view.get()));
        QLineEdit* email = screen->field("emailInput");
        QTRY_COMPARE(QApplication::focusWidget(), email);
        QCOMPARE(email->selectedText(), QString());
    }

    void aPressAnywhereInAFieldsBoxFocusesTheField_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QPoint>("offset");
        for (const char* field : {"emailInput", "passwordInput"}) {
            // The offsets count from the top left; negative ones count from the opposite edge. In
            // a box 300 wide and 40 high, (-3, -2) becomes the point (297, 38).
            QTest::addRow("%s, left padding", field) << field << QPoint(3, 19);
            QTest::addRow("%s, top padding", field) << field << QPoint(150, 2);
            QTest::addRow("%s, bottom right corner", field) << field << QPoint(-3, -2);
        }
    }
    void aPressAnywhereInAFieldsBoxFocusesTheField() {
        QFETCH(QString, field);
        QFETCH(QPoint, offset);
        QVERIFY(screen->start());
        QVERIFY(QTest::qWaitForWindowActive(screen->view.get()));
        // The e-mail field has the focus after start-up. Moving it away first makes sure that it
        // is the press that brings it back.
        screen->button("signInTab")->setFocus();
        QLineEdit* input = screen->field(field);
        QWidget* box = input->parentWidget();
        // The box is the kit's size: the size-13 line with 11 above and below.
        QCOMPARE(box->height(), input->fontMetrics().height() + 22);
        const QPoint point(offset.x() < 0 ? box->width() + offset.x() : offset.x(),
                           offset.y() < 0 ? box->height() + offset.y() : offset.y());
        // The point must lie in the padding outside the line edit, or the edit would take the
        // press itself and the box would go untested.
        QVERIFY(!input->geometry().contains(point));
        QTest::mouseClick(box, Qt::LeftButton, {}, point);
        QVERIFY(input->hasFocus());
    }

    void tabReachesEveryControlWithARingAndNeverThePage() {
        QVERIFY(screen->start());
        QVERIFY(QTest::qWaitForWindowActive(screen->view.get()));
        // Filled fields enable the submit button and the message brings up the banner; without
        // them neither "submit" nor "dismiss" would be a stop.
        screen->access().typeCredentials(QStringLiteral("ada@quorvessa.example"), QStringLiteral("secret"));
        screen->access().setErrorText(QStringLiteral("Something went wrong."));
        screen->access().settle();
        QStringList stops;
        QWidget* first = QApplication::focusWidget();
        QVERIFY(first);
        // The walk ends when the focus is back where it began. The bound of 40 ends it even if the
        // focus gets caught in a loop that leaves out the first control.
        for (int step = 0; step < 40; ++step) {
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(!qobject_cast<QScrollArea*>(focused));
            // Text fields are exempt from the ring check but still count as stops.
            if (!qobject_cast<QLineEdit*>(focused))
                QVERIFY2(showsFocusRing(focused), qPrintable(focused->objectName()));
            stops.append(focused->objectName());
            QTest::keyClick(focused, Qt::Key_Tab);
            if (QApplication::focusWidget() == first)
                break;
        }
        for (const char* control : {"libraryItem", "languageMenu", "dismiss", "signInTab", "registerTab", "emailInput",
                                    "passwordInput", "submit"})
            QVERIFY2(stops.contains(QLatin1String(control)), qPrintable(stops.join(u' ')));
    }

    void dismissingTheBannerKeepsTheTypedAddress_data() {
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("registrationAvailable");
        QTest::newRow("pointer") << false << true;
        QTest::newRow("keyboard") << true << true;
        // The e-mail field is then the next control after the banner.
        QTest::newRow("keyboard, without the tabs") << true << false;
    }
    // Dismissing must leave the address unselected. Qt selects the whole text of a line edit that
    // gets the focus by Tab, so a focus passed on that way would let the next key replace the
    // address.
    void dismissingTheBannerKeepsTheTypedAddress() {
        QFETCH(bool, keyboard);
        QFETCH(bool, registrationAvailable);
        QVERIFY(screen->start(registrationAvailable));
        QVERIFY(QTest::qWaitForWindowActive(screen->view.get()));
        QLineEdit* email = screen->field("emailInput");
        QTest::keyClicks(email, QStringLiteral("ada@quorvessa.example"));
        screen->access().setErrorText(QStringLiteral("Something went wrong."));
        screen->access().settle();
        QAbstractButton* dismiss = screen->button("dismiss");
        QVERIFY(dismiss->width() >= 24 && dismiss->height() >= 24);
        if (keyboard) {
            dismiss->setFocus(Qt::TabFocusReason);
            QTest::keyClick(dismiss, Qt::Key_Space);
        } else {
            // The corner of the place to press, well away from the small symbol.
            QTest::mouseClick(dismiss, Qt::LeftButton, {}, QPoint(1, 1));
        }
        screen->access().settle();
        QCOMPARE(screen->access().errorText(), std::nullopt);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused && focused->isVisible());
        // A press with the pointer leaves the focus in the e-mail field. With the keyboard it was
        // on the button that disappears, so it only has to land on something visible.
        if (!keyboard)
            QCOMPARE(focused, email);
        for (QLineEdit* field : {email, screen->field("passwordInput")})
            QCOMPARE(field->selectedText(), QString());
        QCOMPARE(email->text(), QStringLiteral("ada@quorvessa.example"));
    }

    void rendersBothModesInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        for (const LauncherLanguage language : LauncherLanguage::allCases())
            QTest::newRow(qPrintable(language.rawValue())) << language.rawValue();
    }

    void rendersBothModesInEveryLanguage() {
        QFETCH(QString, language);
        // Stored ahead of start(), so that the whole start-up runs in the language of the row.
        ScreenFixture::storeLanguage(language);
        QVERIFY(screen->start());
        // Saves one picture for each mode, with mode and language in the name so that no row
        // overwrites another's. The label check runs in both modes, as the longer registration
        // form wraps other texts.
        for (const auto& [tab, mode] : {std::pair{"signInTab", "sign-in"}, std::pair{"registerTab", "register"}}) {
            QTest::mouseClick(screen->button(tab), Qt::LeftButton);
            screen->access().settle();
            const QImage image = screen->view->grab().toImage();
            QVERIFY(!image.isNull());
            QVERIFY(image.save(QStringLiteral(QV_SCREENS_DIR "/authentication-%1-%2.png").arg(mode, language)));
            for (QLabel* label : screen->view->findChildren<QLabel*>())
                if (label->isVisibleTo(screen->view.get()) && label->wordWrap())
                    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                             qPrintable(label->accessibleName()));
        }
    }
};

QTEST_MAIN(TestAuthenticationScreen)
#include "TestAuthenticationScreen.moc"
