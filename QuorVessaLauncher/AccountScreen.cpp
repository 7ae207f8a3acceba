/*
 * Builds the account screen once and keeps it current through a redraw closure; it also holds the
 * sign-out that the screen's button starts. The widgets are created without session data, and the
 * closure given to onRedraw fills them from client.session(), at once and again at each redraw.
 * Signing out goes through perform, so it starts only when nothing else is working, and it ends by
 * resetting local state and fetching the service's settings again.
 */
#include "Avatar.h"
#include "CapsuleTag.h"
#include "ElidedLabel.h"
#include "Initials.h"
#include "LauncherView.h"
#include "LicenseClient.h"
#include "QuorButton.h"
#include "QuorCard.h"
#include "QuorFont.h"
#include "QuorPalette.h"
#include "ViewLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QWidget* LauncherView::accountView() {
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("account"));
    auto* layout = column(screen, 24);
    layout->addWidget(header(Copy::account, std::nullopt));

    auto* identity = new QWidget;
    auto* identityColumn = column(identity, 22);
    auto* identityLine = new QWidget;
    auto* identityRow = row(identityLine, 16);
    auto* avatar = new Avatar(56, quorFont(18, QFont::Medium), QuorPalette::teal(), 0.08);
    avatar->setObjectName(QStringLiteral("identityAvatar"));
    identityRow->addWidget(avatar);
    auto* names = new QWidget;
    auto* namesColumn = column(names, 5);
    // The service's texts may be of any length: each line ends in an ellipsis rather than widen the card.
    auto* name = new ElidedLabel(quorFont(19, QFont::DemiBold));
    setTextColor(name, QuorPalette::ink());
    name->setObjectName(QStringLiteral("identityName"));
    auto* email = new ElidedLabel(quorFont(12));
    setTextColor(email, QuorPalette::secondary());
    email->setObjectName(QStringLiteral("identityEmail"));
    email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    namesColumn->addWidget(name);
    namesColumn->addWidget(email);
    // The stretch gives the names the width that the avatar and the tag leave, which the elided
    // labels then cut their text to.
    identityRow->addWidget(names, 1);
    auto* role = new CapsuleTag({}, QStringLiteral("person.crop.circle.badge.checkmark"), QuorPalette::teal());
    role->setObjectName(QStringLiteral("identityRole"));
    identityRow->addWidget(role);
    identityColumn->addWidget(identityLine);
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    fill(divider, QuorPalette::withOpacity(QuorPalette::line(), 0.6), QuorPalette::ink());
    identityColumn->addWidget(divider);
    QWidget* card = quorCard(identity, 24);
    card->setObjectName(QStringLiteral("identityCard"));
    layout->addWidget(card);

    auto* signOutLine = new QWidget;
    auto* signOutRow = row(signOutLine, 8);
    signOutRow->addStretch(1);
    auto* signOutButton = new QuorButton(QuorSecondaryStyle{false});
    signOutButton->setObjectName(QStringLiteral("signOut"));
    connect(signOutButton, &QAbstractButton::clicked, this, &LauncherView::signOut);
    signOutRow->addWidget(signOutButton);
    layout->addWidget(signOutLine);

    // The widget pointers are captured by value because the locals are gone when later redraws
    // run. Once the screen is destroyed, redraw drops this closure instead of calling it.
    onRedraw(screen, [=, this] {
        const std::optional<LicenseSession>& session = client.session();
        card->setVisible(session.has_value());
        signOutLine->setVisible(session.has_value());
        signOutButton->setLabel(t(Copy::signOut), QStringLiteral("rectangle.portrait.and.arrow.right"));
        signOutButton->setEnabled(!anythingWorking());
        // Needed before the lines below, which dereference the optional; the hidden card simply
        // keeps its last texts.
        if (!session)
            return;
        // An empty name falls back to "Quor", so the disc shows "Q".
        avatar->setText(initials(session->name.isEmpty() ? QStringLiteral("Quor") : session->name));
        name->setFullText(session->name);
        email->setFullText(session->email);
        email->setVisible(!session->email.isEmpty());
        role->setText(t(Copy::owner));
        role->setVisible(session->role == u"owner");
    });
    return screen;
}

void LauncherView::signOut() {
    perform([this]() -> QCoro::Task<> {
        // The view may be destroyed while the logout is awaited, so members are touched afterwards
        // only if it still lives. If the logout throws, the reset and the fetch are skipped and
        // run turns the failure into the banner text.
        const QPointer<LauncherView> alive(this);
        co_await client.logout();
        if (!alive)
            co_return;
        resetLocalState();
        // Read after the logout, so a language stored while it ran is the one used.
        const LauncherLanguage current = language();
        co_await client.bootstrap(current);
    });
}

void LauncherView::resetLocalState() {
    // Only the password is wiped; the name and e-mail stay in the form.
    assign(password, QString());
    assign(destination, Destination::library);
}
