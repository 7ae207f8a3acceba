/*
 * Builds the sign-in and registration form beside a welcome column, checks what was entered and
 * starts the matching client call. Both modes share one form: the view's authenticationMode
 * decides which texts, fields and checks apply. Input travels from the line edits into the view's
 * name, email and password, and the redraw closure writes those values back when they differ.
 * Submitting runs authenticate, which hands the call to perform; after success didAuthenticate
 * clears the password and selects the library.
 */
#include "CapsuleTag.h"
#include "ContinuousRoundedRect.h"
#include "FocusRing.h"
#include "Graphemes.h"
#include "LauncherView.h"
#include "LeadingLabel.h"
#include "LicenseClient.h"
#include "ProductInstaller.h"
#include "QuorButton.h"
#include "QuorCard.h"
#include "QuorField.h"
#include "QuorFont.h"
#include "QuorPalette.h"
#include "SymbolLabel.h"
#include "VessaArtwork.h"
#include "ViewLayout.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int formWidth = 350;
// Counted in UTF-8 bytes, not characters: 80 two-byte letters such as "é" just fit, and one more
// makes 162 and is refused.
constexpr qsizetype nameLimitBytes = 160;
// Counted in graphemes, so a letter with a combining accent is one character: twelve of "e" plus a
// combining acute meet the minimum while taking 36 bytes.
constexpr qsizetype passwordMinimumCharacters = 12;
// Also UTF-8 bytes, so a password can pass the minimum and still be too long: 36 two-byte letters
// fill the limit exactly.
constexpr qsizetype passwordLimitBytes = 72;
// Any fixed example address: it is the same in every language.
const auto emailPlaceholder = QStringLiteral("name@example.com");

// The mode switch's strip: paper behind the two tabs.
class TabStrip final : public QWidget {
public:
    TabStrip() {
        auto* layout = row(this, 4);
        // Leaves a 4-pixel rim of paper visible around the tabs.
        layout->setContentsMargins(4, 4, 4, 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(rect(), 11), QuorPalette::paper());
    }
};

// One tab of the mode switch: its title on white while its mode is the current one.
class ModeTab final : public QAbstractButton {
public:
    ModeTab() {
        setFont(quorFont(12, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
    }

    // Takes title and state from the redraw; the tab never switches itself on a click. The title
    // is painted by hand, so the accessible name must be set separately, and updateGeometry is
    // needed because sizeHint depends on the title's width.
    void present(const QString& title, bool current) {
        this->title = title;
        this->current = current;
        setAccessibleName(title);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // Eight pixels of room on each side of the title: a text 40 wide asks for 56. The
        // expanding policy may widen the tab, but its height stays at this hint.
        return {metrics.horizontalAdvance(title) + 16, metrics.height() + 16};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (current)
            painter.fillPath(continuousRoundedRect(rect(), cornerRadius), QuorPalette::white());
        // The current tab differs by fill and text colour; a disabled one dims whichever of the
        // two text colours applies.
        const QColor text = current ? QuorPalette::ink() : QuorPalette::secondary();
        painter.setPen(isEnabled() ? text : disabledColor(text));
        painter.drawText(rect(), Qt::AlignCenter, title);
        if (hasFocus())
            paintFocusRing(painter, rect(), cornerRadius);
    }

private:
    static constexpr qreal cornerRadius = 8;

    QString title;
    bool current = false;
};

// One label of the feature row: the symbol beside a text; the text is set on every redraw.
std::pair<QWidget*, QLabel*> feature(const QString& symbol) {
    auto* item = new QWidget;
    const QFont font = quorFont(10, QFont::Medium);
    item->setFont(font);
    setTextColor(item, QuorPalette::secondary());
    auto* layout = row(item, 6);
    layout->addWidget(new SymbolLabel(symbol), 0, Qt::AlignVCenter);
    QLabel* text = textLabel(font, QuorPalette::secondary());
    layout->addWidget(text, 0, Qt::AlignVCenter);
    return {item, text};
}

QLineEdit* textField(const QString& objectName) {
    auto* field = new QLineEdit;
    field->setObjectName(objectName);
    return field;
}

} // namespace

QWidget* LauncherView::authenticationView() {
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("authentication"));
    auto* layout = column(screen, 26);

    auto* top = new QWidget;
    auto* topRow = row(top, 30);
    topRow->setAlignment(Qt::AlignTop);
    layout->addWidget(top);

    // The welcome column.
    auto* welcome = new QWidget;
    welcome->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* welcomeColumn = column(welcome, 18);
    auto* tag = new CapsuleTag({}, QStringLiteral("sparkle"), QuorPalette::teal());
    welcomeColumn->addWidget(tag, 0, Qt::AlignLeft);
    LeadingLabel* headline = wrappingLabel(quorFont(38, QFont::DemiBold, -1.4), QuorPalette::ink(), 1);
    welcomeColumn->addWidget(headline);
    LeadingLabel* body = wrappingLabel(quorFont(13), QuorPalette::secondary(), 5);
    welcomeColumn->addWidget(body);
    auto* artwork = new VessaArtwork;
    artwork->setFixedHeight(204);
    artwork->setClipRadius(16);
    welcomeColumn->addWidget(padded(artwork, 0, 10, 0, 0));
    auto* features = new QWidget;
    auto* featureRow = row(features, 16);
    // Keeps each label with its copy key, so that a redraw can set the text again after a language
    // change.
    QList<std::pair<QLabel*, Copy>> featureTexts;
    for (const auto& [symbol, key] : {std::pair{"pencil.and.outline", Copy::design},
                                      std::pair{"point.topleft.down.curvedto.point.bottomright.up", Copy::trace},
                                      std::pair{"slider.horizontal.3", Copy::control}}) {
        auto [item, text] = feature(QString::fromLatin1(symbol));
        featureRow->addWidget(item, 0, Qt::AlignVCenter);
        featureTexts.append({text, key});
    }
    featureRow->addStretch();
    welcomeColumn->addWidget(padded(features, 0, 2, 0, 0));
    topRow->addWidget(welcome, 1, Qt::AlignTop);

    // The form card.
    auto* form = new QWidget;
    auto* formColumn = column(form, 19);
    auto* tabs = new TabStrip;
    auto* loginTab = new ModeTab;
    loginTab->setObjectName(QStringLiteral("signInTab"));
    auto* registerTab = new ModeTab;
    registerTab->setObjectName(QStringLiteral("registerTab"));
    // A click only changes the view's state; the redraw that follows moves the highlight through
    // present and adapts the form.
    for (auto [tab, mode] :
         {std::pair{loginTab, AuthenticationMode::login}, std::pair{registerTab, AuthenticationMode::register_}}) {
        tabs->layout()->addWidget(tab);
        // Choosing a tab also clears what a check left in the banner.
        connect(tab, &QAbstractButton::clicked, this, [this, mode] {
            assign(authenticationMode, mode);
            assign(errorText, std::nullopt);
        });
    }
    formColumn->addWidget(tabs);
    LeadingLabel* title = wrappingLabel(quorFont(21, QFont::DemiBold), QuorPalette::ink());
    formColumn->addWidget(title);

    QLineEdit* nameInput = textField(QStringLiteral("nameInput"));
    auto* nameField = new QuorField({}, nameInput);
    formColumn->addWidget(nameField);
    QLineEdit* emailInput = textField(QStringLiteral("emailInput"));
    emailInput->setPlaceholderText(emailPlaceholder);
    // The nearest the desktop has to the user-name content type that password managers look for.
    emailInput->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    auto* emailField = new QuorField({}, emailInput);
    formColumn->addWidget(emailField);
    QLineEdit* passwordInput = textField(QStringLiteral("passwordInput"));
    passwordInput->setEchoMode(QLineEdit::Password);
    passwordInput->setInputMethodHints(passwordInput->inputMethodHints() | Qt::ImhSensitiveData |
                                       Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    auto* passwordField = new QuorField({}, passwordInput);
    formColumn->addWidget(passwordField);

    // Every edit is stored in the view at once and requests a redraw, so the submit button follows
    // the typing.
    connect(nameInput, &QLineEdit::textChanged, this, [this](const QString& text) { assign(name, text); });
    connect(emailInput, &QLineEdit::textChanged, this, [this](const QString& text) { assign(email, text); });
    connect(passwordInput, &QLineEdit::textChanged, this, [this](const QString& text) { assign(password, text); });
    // Return reaches authenticate without passing through the submit button, so the button's
    // enabled state does not guard this path; authenticate repeats the empty checks and perform
    // refuses while something works.
    connect(emailInput, &QLineEdit::returnPressed, this, [this] { authenticate(); });
    connect(passwordInput, &QLineEdit::returnPressed, this, [this] { authenticate(); });

    auto* submit = new QuorButton(QuorPrimaryStyle{false});
    submit->setObjectName(QStringLiteral("submit"));
    submit->setTrailingSymbol(QStringLiteral("arrow.right"));
    submit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(submit, &QAbstractButton::clicked, this, [this] { authenticate(); });
    formColumn->addWidget(submit);

    QuorCard* card = quorCard(form, 24);
    card->setObjectName(QStringLiteral("authenticationForm"));
    // The fixed width leaves all remaining space to the welcome column, which has the row's
    // stretch.
    card->setFixedWidth(formWidth);
    topRow->addWidget(card, 0, Qt::AlignTop);

    QWidget* banner = connectionBanner();
    layout->addWidget(banner);

    onRedraw(screen, [=, this] {
        const bool registering = authenticationMode == AuthenticationMode::register_;
        tag->setText(t(Copy::welcomeTitle));
        headline->setPlainText(t(Copy::welcome));
        body->setPlainText(t(Copy::welcomeBody));
        for (const auto& [text, key] : featureTexts)
            text->setText(t(key));

        // With the tabs hidden there is no way to change mode by hand; the constructor's
        // registrationAvailableChanged handler returns the form to sign-in.
        tabs->setVisible(client.registrationAvailable());
        loginTab->present(t(Copy::signIn), !registering);
        registerTab->present(t(Copy::register_), registering);
        loginTab->setEnabled(!anythingWorking());
        registerTab->setEnabled(!anythingWorking());
        title->setPlainText(t(registering ? Copy::registerTitle : Copy::signInTitle));

        // Hiding the field does not clear it: a name typed earlier is still there when the user
        // returns to registration.
        nameField->setVisible(registering);
        nameField->setLabel(t(Copy::yourName));
        nameInput->setPlaceholderText(t(Copy::yourName));
        emailField->setLabel(t(Copy::email));
        passwordField->setLabel(t(Copy::password));
        passwordInput->setPlaceholderText(t(registering ? Copy::passwordHint : Copy::password));
        // State changed elsewhere, such as the password cleared after sign-in, reaches the fields
        // here. Writing only a differing value matters, because setText moves the cursor to the
        // end, which would disturb typing in the middle of a text.
        for (auto [input, value] :
             {std::pair{nameInput, &name}, std::pair{emailInput, &email}, std::pair{passwordInput, &password}})
            if (input->text() != *value)
                input->setText(*value);

        submit->setLabel(t(registering ? Copy::createAccount : Copy::signIn));
        // The e-mail is judged trimmed, so spaces alone keep the button disabled, while spaces in
        // a password count as input. The registration limits are not tested here; authenticate
        // reports them when the form is submitted.
        submit->setEnabled(!anythingWorking() && client.onlineVerified() && !email.trimmed().isEmpty() &&
                           !password.isEmpty());
        banner->setVisible(!client.onlineVerified());
    });
    return screen;
}

// Returns silently on an empty e-mail or password, and reports a broken registration rule in the
// banner without starting any work.
void LauncherView::authenticate() {
    const QString trimmedEmail = email.trimmed();
    if (trimmedEmail.isEmpty())
        return;
    if (password.isEmpty())
        return;
    // These rules bind new accounts only; signing in sends the password as typed, whatever its
    // length. The first rule broken is the one reported, so the order decides which message the
    // user sees.
    if (authenticationMode == AuthenticationMode::register_) {
        if (name.trimmed().isEmpty())
            return assign(errorText, t(Copy::accountNameError));
        if (name.toUtf8().size() > nameLimitBytes)
            return assign(errorText, t(Copy::shorterNameError));
        if (graphemeCount(password) < passwordMinimumCharacters)
            return assign(errorText, t(Copy::passwordError));
        if (password.toUtf8().size() > passwordLimitBytes)
            return assign(errorText, t(Copy::passwordLongError));
    }
    // Mode, name and password are read when the action starts: the values just checked.
    perform([this, trimmedEmail]() -> QCoro::Task<> {
        // Guards the step after the await, since the view may be gone when the client answers.
        const QPointer<LauncherView> alive(this);
        if (authenticationMode == AuthenticationMode::register_)
            co_await client.register_(name.trimmed(), trimmedEmail, password, language());
        else
            co_await client.login(trimmedEmail, password);
        // If the call throws, this is never reached: the password stays in the field for another
        // try, and run shows the failure.
        if (alive)
            co_await didAuthenticate();
    });
}

// Runs after either call has succeeded. Clearing the member also empties the password field at the
// next redraw. Nothing is awaited here; the co_return is what makes the function a coroutine that
// the action can await.
QCoro::Task<> LauncherView::didAuthenticate() {
    assign(password, QString());
    assign(destination, Destination::library);
    co_return;
}
