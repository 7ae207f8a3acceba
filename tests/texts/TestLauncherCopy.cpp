/*
 * Checks the launcher's texts in four languages: that the table is complete, that wordings are
 * exact, that translations follow shared typographic rules, and that version arguments and error
 * codes give the right text. Tests over the whole table walk allKeys() and the languages in nested
 * loops, while tests of exact values take data rows that name a key by its string, which key()
 * turns into a Copy. The expected texts are written out here, so a change of wording in the table
 * has to be made here too, sometimes in several tests. No state passes from one test to another.
 */
#include "LauncherCopy.h"
#include "LauncherCopyStrings.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

using L = LauncherLanguage;

// Turns the name in a data row into a key. An unknown name is a mistake in the test itself, so
// qFatal ends the whole program instead of failing one row; a misspelt key therefore also stops
// the rows after it from running.
Copy key(const QString& rawValue) {
    const auto found = Copy::fromRawValue(rawValue);
    if (!found)
        qFatal("no key %s", qPrintable(rawValue));
    // The optional holds a value here, because qFatal does not return.
    return *found;
}

// Builds the list by index, so it follows Copy by itself: a key added there is covered by the
// table-wide loops without a change here. Only the tests with written-out rows need a new entry.
QList<Copy> allKeys() {
    QList<Copy> keys;
    for (int index = 0; index < Copy::caseCount; ++index)
        keys.append(Copy::Case(index));
    return keys;
}

} // namespace

// The class is declared in a .cpp file, so the moc output has to be included at the end of this
// file for Q_OBJECT to link. Qt Test runs the private slots in the order of declaration and takes
// a slot ending in _data as the row source of the slot with the same name before that ending.
class TestLauncherCopy : public QObject {
    Q_OBJECT

private slots:
    // The size check and the lookups work together: the lookups find a missing key, and the equal
    // size then leaves no room for an additional entry beside the known keys.
    void tableHoldsEveryKeyOnce() {
        const auto& table = LauncherCopy::strings();
        QCOMPARE(table.size(), Copy::caseCount);
        for (Copy copy : allKeys())
            QVERIFY2(table.contains(copy), qPrintable(copy.rawValue()));
    }

    // Guards against blank texts and against a lookup that falls back to the name of the key. The
    // loops stop at the first failed check, so one bad text hides those after it until it is
    // corrected.
    void everyKeyResolvesInEveryLanguage() {
        for (Copy copy : allKeys()) {
            for (L language : L::allCases()) {
                const QString text = LauncherCopy::text(copy, language);
                // Names the key and the language in the failure message, for example "welcome ka".
                // Without it a failure inside the loops would show only the condition and its
                // line.
                const QByteArray where = (copy.rawValue() + u' ' + language.rawValue()).toUtf8();
                QVERIFY2(!text.trimmed().isEmpty(), where);
                // The comparison is case-sensitive, which is why the key "design" may have the
                // English text "Design".
                QVERIFY2(text != copy.rawValue(), where);
            }
        }
    }

    // Each row holds a key name and its English text, and the row tag repeats the key so that a
    // failure names it. Several of these keys appear again in fourLanguageRowsAreExact_data, so a
    // changed English wording may need an edit in both tables.
    void englishTextsAreExact_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        QTest::newRow("approvalTitle") << "approvalTitle" << QStringLiteral("Awaiting administrator approval");
        // Neighbouring string literals are joined by the compiler with nothing between them, so
        // the space before the break belongs to the text. The same holds for the other long texts
        // split over lines.
        QTest::newRow("approvalBody") << "approvalBody"
                                      << QStringLiteral("Your registration is saved. Once the administrator activates "
                                                        "your account, you can sign in and install Quor Vessa.");
        QTest::newRow("vessaSuite") << "vessaSuite" << QStringLiteral("CREATIVE SUITE");
        QTest::newRow("workspace") << "workspace" << QStringLiteral("Your workspace");
        QTest::newRow("library") << "library" << QStringLiteral("Library");
        QTest::newRow("access") << "access" << QStringLiteral("Get started");
        QTest::newRow("account") << "account" << QStringLiteral("Account");
        // The line break is part of the text. textsKeepTheirConventions demands exactly one in
        // this key, in each language, and none in the others.
        QTest::newRow("welcome") << "welcome" << QStringLiteral("Make something\nremarkable.");
        QTest::newRow("welcomeBody") << "welcomeBody"
                                     << QStringLiteral("Your ideas. Your tools. One place to bring them together.");
        QTest::newRow("allInOne") << "allInOne" << QStringLiteral("From first sketch to final cut.");
        QTest::newRow("design") << "design" << QStringLiteral("Design");
        QTest::newRow("trace") << "trace" << QStringLiteral("Trace");
        QTest::newRow("control") << "control" << QStringLiteral("Control");
        QTest::newRow("signIn") << "signIn" << QStringLiteral("Sign in");
        QTest::newRow("register") << "register" << QStringLiteral("Register");
        QTest::newRow("yourName") << "yourName" << QStringLiteral("Your name");
        QTest::newRow("email") << "email" << QStringLiteral("Email address");
        QTest::newRow("password") << "password" << QStringLiteral("Password");
        // The number 12 is repeated in the text of passwordError below and in its translations, so
        // a different minimum length means changing all of them together.
        QTest::newRow("passwordHint") << "passwordHint" << QStringLiteral("At least 12 characters");
        QTest::newRow("createAccount") << "createAccount" << QStringLiteral("Create your account");
        QTest::newRow("readyToCreate") << "readyToCreate" << QStringLiteral("Ready when you are.");
        QTest::newRow("productsBody") << "productsBody"
                                      << QStringLiteral("Everything you need for your next great project.");
        QTest::newRow("yourApplications") << "yourApplications" << QStringLiteral("YOUR APPLICATIONS");
        QTest::newRow("productDescription")
            << "productDescription"
            << QStringLiteral("A thoughtful workspace for laser design, image tracing, and precise job control.");
        QTest::newRow("install") << "install" << QStringLiteral("Install");
        QTest::newRow("open") << "open" << QStringLiteral("Open Quor Vessa");
        // The key says update, but the text is "Reinstall". Go by the text when looking for the
        // label, not by the name of the key.
        QTest::newRow("update") << "update" << QStringLiteral("Reinstall");
        QTest::newRow("installed") << "installed" << QStringLiteral("Installed on this Mac");
        QTest::newRow("notInstalled") << "notInstalled" << QStringLiteral("Ready to install");
        QTest::newRow("appleSilicon") << "appleSilicon" << QStringLiteral("Apple silicon");
        QTest::newRow("intel") << "intel" << QStringLiteral("Intel Mac");
        // The placeholder stays visible here because text() is called without an argument.
        // formatsVersion checks what happens when one is given.
        QTest::newRow("version") << "version" << QStringLiteral("Version %@");
        // The ending is the single ellipsis character, not three full stops, which
        // textsKeepTheirConventions refuses. The same goes for the other progress texts.
        QTest::newRow("checking") << "checking" << QStringLiteral("Checking your workspace…");
        QTest::newRow("verifying") << "verifying" << QStringLiteral("Verifying download…");
        QTest::newRow("download") << "download" << QStringLiteral("Downloading Quor Vessa…");
        QTest::newRow("installing") << "installing" << QStringLiteral("Installing Quor Vessa…");
        QTest::newRow("complete") << "complete" << QStringLiteral("Installation complete");
        QTest::newRow("online") << "online" << QStringLiteral("Connected");
        QTest::newRow("offline") << "offline" << QStringLiteral("Connection required");
        QTest::newRow("retry") << "retry" << QStringLiteral("Try again");
        QTest::newRow("owner") << "owner" << QStringLiteral("Owner");
        QTest::newRow("signOut") << "signOut" << QStringLiteral("Sign out");
        QTest::newRow("refresh") << "refresh" << QStringLiteral("Refresh");
        QTest::newRow("language") << "language" << QStringLiteral("Language");
        QTest::newRow("dismiss") << "dismiss" << QStringLiteral("Dismiss");
        QTest::newRow("error") << "error" << QStringLiteral("Something needs your attention");
        QTest::newRow("onlineRequired") << "onlineRequired"
                                        << QStringLiteral(
                                               "Connect to the internet to verify your access and continue.");
        QTest::newRow("downloadUnavailable")
            << "downloadUnavailable" << QStringLiteral("The installer is not available yet. Please try again later.");
        QTest::newRow("authError") << "authError" << QStringLiteral("Check your credentials and sign in again.");
        QTest::newRow("emailError") << "emailError"
                                    << QStringLiteral(
                                           "Check your email address. If you already have an account, sign in.");
        QTest::newRow("passwordError") << "passwordError"
                                       << QStringLiteral("Choose a password with at least 12 characters.");
        QTest::newRow("networkError") << "networkError"
                                      << QStringLiteral(
                                             "The server could not be reached. Check your connection and try again.");
        // The apostrophe is the curved one. A straight one typed by an editor would fail both this
        // row and the check of conventions.
        QTest::newRow("clockError") << "clockError"
                                    << QStringLiteral("Check your Mac’s date and time, then try again.");
        QTest::newRow("genericError") << "genericError"
                                      << QStringLiteral("The request could not be completed. Please try again.");
        QTest::newRow("accountNameError") << "accountNameError" << QStringLiteral("Enter your name to continue.");
        QTest::newRow("catalogEmpty") << "catalogEmpty"
                                      << QStringLiteral("Your library is being prepared. Refresh to check again.");
        QTest::newRow("privacyNote") << "privacyNote" << QStringLiteral("Secure, device-bound access");
        QTest::newRow("signInTitle") << "signInTitle" << QStringLiteral("Welcome back.");
        QTest::newRow("registerTitle") << "registerTitle" << QStringLiteral("Your next chapter starts here.");
        QTest::newRow("welcomeTitle") << "welcomeTitle" << QStringLiteral("Welcome to Quor Vessa");
        QTest::newRow("independentApp")
            << "independentApp"
            << QStringLiteral("After installation, open Quor Vessa directly from Applications — even offline.");
        QTest::newRow("keychainError")
            << "keychainError"
            << QStringLiteral("Unlock your login Keychain and allow Quor Vessa access, then try again.");
        QTest::newRow("rateLimitError") << "rateLimitError"
                                        << QStringLiteral("Too many attempts. Please wait a little, then try again.");
        QTest::newRow("shorterNameError") << "shorterNameError" << QStringLiteral("Please use a shorter name.");
        QTest::newRow("passwordLongError")
            << "passwordLongError" << QStringLiteral("This password is too long. Please choose a shorter one.");
    }
    // Looks up the key of the row and compares the whole text, so a difference in case,
    // punctuation or spacing fails as well.
    void englishTextsAreExact() {
        QFETCH(QString, key);
        QFETCH(QString, english);
        // The fetched variable named key hides the function of that name, so the leading :: is
        // needed to reach the function. It finds it although it sits in an unnamed namespace.
        QCOMPARE(LauncherCopy::text(::key(key), L::english), english);
    }

    // The position in the list decides the language: English, Georgian, Russian, Italian. Nothing
    // in a row names the languages, so swapping two entries makes the test compare a text with the
    // wrong translation.
    void fourLanguageRowsAreExact_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("approvalTitle") << "approvalTitle"
                                       << QStringList{
                                              QStringLiteral("Awaiting administrator approval"),
                                              QStringLiteral("ელოდება ადმინისტრატორის დასტურს"),
                                              QStringLiteral("Ожидается одобрение администратора"),
                                              QStringLiteral("In attesa dell’approvazione dell’amministratore")};
        QTest::newRow("approvalBody")
            << "approvalBody"
            << QStringList{QStringLiteral("Your registration is saved. Once the administrator activates your account, "
                                          "you can sign in and install Quor Vessa."),
                           QStringLiteral("თქვენი რეგისტრაცია შენახულია. ადმინისტრატორის მიერ ანგარიშის გააქტიურების "
                                          "შემდეგ შეძლებთ შესვლას და Quor Vessa-ს დაყენებას."),
                           QStringLiteral("Ваша регистрация сохранена. После активации аккаунта администратором вы "
                                          "сможете войти и установить Quor Vessa."),
                           QStringLiteral("La registrazione è stata salvata. Dopo l’attivazione dell’account da parte "
                                          "dell’amministratore potrai accedere e installare Quor Vessa.")};
        QTest::newRow("welcome") << "welcome"
                                 << QStringList{QStringLiteral("Make something\nremarkable."),
                                                QStringLiteral("შექმენით\nგანსაკუთრებული."),
                                                QStringLiteral("Создавайте\nнеобыкновенное."),
                                                QStringLiteral("Crea qualcosa\ndi straordinario.")};
        QTest::newRow("welcomeBody")
            << "welcomeBody"
            << QStringList{QStringLiteral("Your ideas. Your tools. One place to bring them together."),
                           QStringLiteral("თქვენი იდეები და ხელსაწყოები — ერთ სივრცეში."),
                           QStringLiteral("Ваши идеи и инструменты — в одном месте."),
                           QStringLiteral("Le tue idee e i tuoi strumenti, insieme in un unico spazio.")};
        // Georgian adds its case endings to the Latin product name after a hyphen, as at the end
        // of this text. The pattern in textsKeepTheirConventions looks for endings joined without
        // one.
        QTest::newRow("welcomeTitle") << "welcomeTitle"
                                      << QStringList{QStringLiteral("Welcome to Quor Vessa"),
                                                     QStringLiteral("მოგესალმებით Quor Vessa-ში"),
                                                     QStringLiteral("Добро пожаловать в Quor Vessa"),
                                                     QStringLiteral("Benvenuto in Quor Vessa")};
        QTest::newRow("open") << "open"
                              << QStringList{QStringLiteral("Open Quor Vessa"), QStringLiteral("Quor Vessa-ს გახსნა"),
                                             QStringLiteral("Открыть Quor Vessa"), QStringLiteral("Apri Quor Vessa")};
        QTest::newRow("version") << "version"
                                 << QStringList{QStringLiteral("Version %@"), QStringLiteral("ვერსია %@"),
                                                QStringLiteral("Версия %@"), QStringLiteral("Versione %@")};
        QTest::newRow("checking") << "checking"
                                  << QStringList{QStringLiteral("Checking your workspace…"),
                                                 QStringLiteral("სივრცის შემოწმება…"),
                                                 QStringLiteral("Проверяем ваше пространство…"),
                                                 QStringLiteral("Verifica del tuo spazio…")};
        QTest::newRow("verifying") << "verifying"
                                   << QStringList{QStringLiteral("Verifying download…"),
                                                  QStringLiteral("ჩამოტვირთვის შემოწმება…"),
                                                  QStringLiteral("Проверка загрузки…"),
                                                  QStringLiteral("Verifica del download…")};
        // In Georgian the product name stands first and a space follows it. The next word is no
        // ending, so no hyphen is needed and the pattern for missing hyphens does not match.
        QTest::newRow("download") << "download"
                                  << QStringList{QStringLiteral("Downloading Quor Vessa…"),
                                                 QStringLiteral("Quor Vessa იტვირთება…"),
                                                 QStringLiteral("Загрузка Quor Vessa…"),
                                                 QStringLiteral("Download di Quor Vessa…")};
        QTest::newRow("installing") << "installing"
                                    << QStringList{QStringLiteral("Installing Quor Vessa…"),
                                                   QStringLiteral("Quor Vessa-ს დაყენება…"),
                                                   QStringLiteral("Установка Quor Vessa…"),
                                                   QStringLiteral("Installazione di Quor Vessa…")};
        QTest::newRow("clockError") << "clockError"
                                    << QStringList{
                                           QStringLiteral("Check your Mac’s date and time, then try again."),
                                           QStringLiteral("შეამოწმეთ Mac-ის თარიღი და დრო, შემდეგ სცადეთ ხელახლა."),
                                           QStringLiteral("Проверьте дату и время на Mac, затем повторите."),
                                           QStringLiteral("Controlla data e ora del Mac, quindi riprova.")};
        // The Russian text quotes a word with angle quotation marks. Straight double quotes are
        // refused in all languages by textsKeepTheirConventions.
        QTest::newRow("catalogEmpty")
            << "catalogEmpty"
            << QStringList{QStringLiteral("Your library is being prepared. Refresh to check again."),
                           QStringLiteral("ბიბლიოთეკა მზადდება. განაახლეთ ხელახლა შესამოწმებლად."),
                           QStringLiteral("Библиотека готовится. Нажмите «Обновить», чтобы проверить снова."),
                           QStringLiteral("La libreria è in preparazione. Aggiorna per ricontrollare.")};
        // The Georgian text also puts a hyphen between Applications and its ending. The pattern
        // for hyphens covers only "Quor Vessa" and "Mac", so this one is held in place by the
        // exact comparison alone.
        QTest::newRow("independentApp")
            << "independentApp"
            << QStringList{
                   QStringLiteral("After installation, open Quor Vessa directly from Applications — even offline."),
                   QStringLiteral(
                       "დაყენების შემდეგ Quor Vessa პირდაპირ Applications-დან გახსენით — ინტერნეტის გარეშეც."),
                   QStringLiteral("После установки открывайте Quor Vessa прямо из «Программ», даже без интернета."),
                   QStringLiteral(
                       "Dopo l’installazione, apri Quor Vessa direttamente da Applicazioni, anche offline.")};
        // Georgian keeps the Latin word Keychain, while Russian and Italian use words of their own
        // for it. The product name stays in Latin letters in all four, as the check of conventions
        // requires.
        QTest::newRow("keychainError")
            << "keychainError"
            << QStringList{
                   QStringLiteral("Unlock your login Keychain and allow Quor Vessa access, then try again."),
                   QStringLiteral("გახსენით შესვლის Keychain და მიეცით Quor Vessa-ს წვდომა, შემდეგ სცადეთ ხელახლა."),
                   QStringLiteral("Разблокируйте связку ключей входа и разрешите доступ Quor Vessa, затем повторите."),
                   QStringLiteral(
                       "Sblocca il portachiavi di login e consenti l’accesso a Quor Vessa, quindi riprova.")};
        // The Georgian text is stored in Mtavruli capitals, which are characters of their own and
        // not the ordinary letters in another style. Retyping it in ordinary Georgian letters
        // would look similar but fail the comparison.
        QTest::newRow("vessaSuite") << "vessaSuite"
                                    << QStringList{
                                           QStringLiteral("CREATIVE SUITE"),
                                           QStringLiteral("ᲨᲔᲛᲝᲥᲛᲔᲓᲔᲑᲘᲗᲘ ᲞᲐᲙᲔᲢᲘ"),
                                           QStringLiteral("ТВОРЧЕСКИЙ ПАКЕТ"), QStringLiteral("SUITE CREATIVA")};
        QTest::newRow("yourApplications")
            << "yourApplications"
            << QStringList{QStringLiteral("YOUR APPLICATIONS"),
                           QStringLiteral("ᲗᲥᲕᲔᲜᲘ ᲐᲞᲚᲘᲙᲐᲪᲘᲔᲑᲘ"),
                           QStringLiteral("ВАШИ ПРИЛОЖЕНИЯ"), QStringLiteral("LE TUE APPLICAZIONI")};
        QTest::newRow("readyToCreate") << "readyToCreate"
                                       << QStringList{QStringLiteral("Ready when you are."),
                                                      QStringLiteral("ყველაფერი მზადაა — დანარჩენი თქვენზეა."),
                                                      QStringLiteral("Всё готово — дело за вами."),
                                                      QStringLiteral("Pronti quando vuoi tu.")};
        QTest::newRow("productsBody")
            << "productsBody"
            << QStringList{QStringLiteral("Everything you need for your next great project."),
                           QStringLiteral("ყველაფერი, რაც თქვენი შემდეგი დიდი პროექტისთვის გჭირდებათ."),
                           QStringLiteral("Всё необходимое для вашего следующего большого проекта."),
                           QStringLiteral("Tutto ciò che ti serve per il tuo prossimo grande progetto.")};
        QTest::newRow("productDescription")
            << "productDescription"
            << QStringList{
                   QStringLiteral("A thoughtful workspace for laser design, image tracing, and precise job control."),
                   QStringLiteral("გააზრებული სამუშაო სივრცე ლაზერული დიზაინის, გამოსახულების ვექტორიზაციისა და "
                                  "დავალებების ზუსტი მართვისთვის."),
                   QStringLiteral("Продуманное рабочее пространство для лазерного дизайна, трассировки изображений и "
                                  "точного управления заданиями."),
                   QStringLiteral("Uno spazio di lavoro pensato per la progettazione laser, il ricalco delle immagini "
                                  "e il controllo preciso delle lavorazioni.")};
        // The English text is only the name of the chip, while the translations say that it is a
        // Mac with that chip. They are therefore longer on purpose and are not to be cut down to
        // the English form.
        QTest::newRow("appleSilicon") << "appleSilicon"
                                      << QStringList{QStringLiteral("Apple silicon"),
                                                     QStringLiteral("Apple silicon ჩიპიანი Mac"),
                                                     QStringLiteral("Mac с чипом Apple silicon"),
                                                     QStringLiteral("Mac con chip Apple silicon")};
        QTest::newRow("intel") << "intel"
                               << QStringList{QStringLiteral("Intel Mac"), QStringLiteral("Intel პროცესორიანი Mac"),
                                              QStringLiteral("Mac с процессором Intel"),
                                              QStringLiteral("Mac con processore Intel")};
        QTest::newRow("onlineRequired")
            << "onlineRequired"
            << QStringList{QStringLiteral("Connect to the internet to verify your access and continue."),
                           QStringLiteral("წვდომის შესამოწმებლად და გასაგრძელებლად დაუკავშირდით ინტერნეტს."),
                           QStringLiteral("Подключитесь к интернету, чтобы подтвердить доступ и продолжить."),
                           QStringLiteral("Connettiti a Internet per verificare l’accesso e continuare.")};
        // All four texts give the same minimum of 12, so the number has to be changed in each of
        // them at once.
        QTest::newRow("passwordError") << "passwordError"
                                       << QStringList{
                                              QStringLiteral("Choose a password with at least 12 characters."),
                                              QStringLiteral("აირჩიეთ პაროლი, რომელიც მინიმუმ 12 სიმბოლოსგან შედგება."),
                                              QStringLiteral("Придумайте пароль длиной не менее 12 символов."),
                                              QStringLiteral("Scegli una password di almeno 12 caratteri.")};
        QTest::newRow("registerTitle") << "registerTitle"
                                       << QStringList{QStringLiteral("Your next chapter starts here."),
                                                      QStringLiteral("ახალი თავი აქედან იწყება."),
                                                      QStringLiteral("Здесь начинается ваша новая глава."),
                                                      QStringLiteral("Il tuo nuovo capitolo inizia qui.")};
        QTest::newRow("rateLimitError")
            << "rateLimitError"
            << QStringList{QStringLiteral("Too many attempts. Please wait a little, then try again."),
                           QStringLiteral("ძალიან ბევრი მცდელობა. ცოტა ხანს მოიცადეთ, შემდეგ სცადეთ ხელახლა."),
                           QStringLiteral("Слишком много попыток. Подождите немного, затем повторите."),
                           QStringLiteral("Troppi tentativi. Attendi qualche istante, quindi riprova.")};
        QTest::newRow("passwordLongError")
            << "passwordLongError"
            << QStringList{QStringLiteral("This password is too long. Please choose a shorter one."),
                           QStringLiteral("ეს პაროლი ძალიან გრძელია. გთხოვთ, აირჩიოთ უფრო მოკლე პაროლი."),
                           QStringLiteral("Пароль слишком длинный. Придумайте пароль покороче."),
                           QStringLiteral("Questa password è troppo lunga. Scegline una più breve.")};
    }
    // Runs once for each row and compares the four languages in the order of the list. It stops at
    // the first difference, so a wrong Georgian text keeps the Russian and Italian ones of that
    // row from being compared.
    void fourLanguageRowsAreExact() {
        QFETCH(QString, key);
        QFETCH(QStringList, texts);
        // The indexes 0 to 3 are used without looking at the length, so a row must hold four
        // texts.
        QCOMPARE(LauncherCopy::text(::key(key), L::english), texts[0]);
        QCOMPARE(LauncherCopy::text(::key(key), L::georgian), texts[1]);
        QCOMPARE(LauncherCopy::text(::key(key), L::russian), texts[2]);
        QCOMPARE(LauncherCopy::text(::key(key), L::italian), texts[3]);
    }

    // Italian uses the English words for these two, as Italian software does.
    void translationsDifferFromEnglish() {
        // Each entry is a key name, a space and a language code, the same form that is built as
        // "where" below. An entry written in any other form would never match.
        const QSet<QString> sameAsEnglish{QStringLiteral("account it"), QStringLiteral("password it")};
        for (Copy copy : allKeys()) {
            const QString english = LauncherCopy::text(copy, L::english);
            // English is left out because it would be compared with itself and always be equal.
            for (L language : {L(L::georgian), L(L::russian), L(L::italian)}) {
                const QString where = copy.rawValue() + u' ' + language.rawValue();
                const bool same = LauncherCopy::text(copy, language) == english;
                // The check works in both directions. For "account it" the set gives true, so the
                // Italian text must equal the English one; for "library ru" it gives false, so the
                // texts must differ. An exception that no longer applies therefore fails too, and
                // has to be removed from the set.
                QVERIFY2(same == sameAsEnglish.contains(where), qPrintable(where));
            }
        }
    }

    // Applies the same rules of typography to each text in each language, English included, so a
    // new text is held to them without a row of its own.
    void textsKeepTheirConventions() {
        // Finds the product name or "Mac" with an ordinary Georgian letter directly after it.
        // "Mac-ის" does not match because of the hyphen, but "Macის" would. The backslashes are
        // doubled so that the regular expression receives them, and the range leaves out the
        // Georgian capitals, which have their own block in Unicode.
        const QRegularExpression georgianEndingWithoutHyphen(QStringLiteral("(Quor Vessa|Mac)[\\x{10D0}-\\x{10FF}]"));
        for (Copy copy : allKeys()) {
            const QString english = LauncherCopy::text(copy, L::english);
            for (L language : L::allCases()) {
                const QString text = LauncherCopy::text(copy, language);
                const QByteArray where = (copy.rawValue() + u' ' + language.rawValue()).toUtf8();
                // The next three checks refuse the plain typewriter forms: straight apostrophe,
                // three full stops and straight double quote. Texts use the curved apostrophe and
                // the single ellipsis character instead.
                QVERIFY2(!text.contains(u'\''), where);
                QVERIFY2(!text.contains(u"..."), where);
                QVERIFY2(!text.contains(u'"'), where);
                QVERIFY2(text == text.trimmed(), where);
                QVERIFY2(!text.contains(georgianEndingWithoutHyphen), where);
                // This is a condition in one direction: where the English text names the product,
                // the translation must name it in the same Latin letters. Where the English text
                // does not, the check passes whatever the translation says.
                QVERIFY2(!english.contains(u"Quor Vessa") || text.contains(u"Quor Vessa"), where);
                // A count is compared, so welcome needs exactly one line break and a second one
                // fails as well. Any other key must have none.
                QCOMPARE(text.count(u'\n'), copy == Copy::welcome ? 1 : 0);
                // Likewise the placeholder must appear once in version. A translation that lost it
                // would have no place for the number, and one in another key would be shown to the
                // user as it stands.
                QCOMPARE(text.count(u"%@"), copy == Copy::version ? 1 : 0);
            }
        }
    }

    // Splits at the line break and compares the whole list, so the place of the break is checked
    // as well as the words.
    void russianWelcomeHasTwoLines() {
        const QStringList lines = LauncherCopy::text(Copy::welcome, L::russian).split(u'\n');
        QCOMPARE(lines, QStringList({QStringLiteral("Создавайте"), QStringLiteral("необыкновенное.")}));
    }

    // Languages are given by their short codes, and the expected text is the translated pattern
    // with its placeholder replaced: "Versione %@" with 2.1.0 gives "Versione 2.1.0".
    void formatsVersion_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        QTest::newRow("italian") << "it"
                                 << "2.1.0"
                                 << "Versione 2.1.0";
        // The argument is free text, not a number: spaces and brackets must come through
        // unchanged.
        QTest::newRow("english") << "en"
                                 << "3.0 (42)"
                                 << "Version 3.0 (42)";
        QTest::newRow("georgian") << "ka"
                                  << "1.5"
                                  << "ვერსია 1.5";
        // The argument itself contains the placeholder. It must be put in once and not searched
        // again, so "Версия %@" with "100%@" keeps the second placeholder as plain text.
        QTest::newRow("russian, percent in argument") << "ru"
                                                      << "100%@"
                                                      << "Версия 100%@";
    }
    void formatsVersion() {
        QFETCH(QString, language);
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        // The result of fromRawValue is used without a check, so rows may hold only codes of known
        // languages.
        QCOMPARE(LauncherCopy::text(Copy::version, *L::fromRawValue(language), argument), expected);
    }

    // Without arguments the pattern comes back as it is, and an empty list counts as no arguments.
    // The placeholder is neither removed nor replaced by an empty text.
    void leavesTextWithoutArgumentsUnchanged() {
        QCOMPARE(LauncherCopy::text(Copy::version, L::english), QStringLiteral("Version %@"));
        QCOMPARE(LauncherCopy::text(Copy::version, L::italian, QList<FormatArgument>{}), QStringLiteral("Versione %@"));
    }

    // The expected names carry a territory after the language, so the rows fix the choice of
    // country as well, for example en_US for English.
    void choosesLocale_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("locale");
        QTest::newRow("en") << "en"
                            << "en_US";
        QTest::newRow("ka") << "ka"
                            << "ka_GE";
        QTest::newRow("ru") << "ru"
                            << "ru_RU";
        QTest::newRow("it") << "it"
                            << "it_IT";
    }
    void choosesLocale() {
        QFETCH(QString, language);
        QFETCH(QString, locale);
        QCOMPARE(LauncherCopy::locale(*L::fromRawValue(language)).name(), locale);
    }

    // Each row pairs an error code with the key whose text it must show. Several codes may share
    // one key, so the table is not reversible: a text does not tell which code led to it.
    void mapsErrorCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        // A waiting account gets the long explanation, approvalBody, and not the short heading
        // approvalTitle.
        QTest::newRow("ACCOUNT_PENDING") << "ACCOUNT_PENDING"
                                         << "approvalBody";
        QTest::newRow("INVALID_CREDENTIALS") << "INVALID_CREDENTIALS"
                                             << "authError";
        QTest::newRow("AUTH_FAILED") << "AUTH_FAILED"
                                     << "authError";
        QTest::newRow("UNAUTHORIZED") << "UNAUTHORIZED"
                                      << "authError";
        QTest::newRow("UNAUTHENTICATED") << "UNAUTHENTICATED"
                                         << "authError";
        // An expired session leads to the same text as wrong credentials, which asks the user to
        // sign in again. REQUEST_EXPIRED below looks alike but belongs to the clock texts.
        QTest::newRow("SESSION_EXPIRED") << "SESSION_EXPIRED"
                                         << "authError";
        QTest::newRow("INVALID_SESSION") << "INVALID_SESSION"
                                         << "authError";
        // An address already in use and an invalid one share a text, and its English wording
        // covers both: check the address, or sign in if you already have an account.
        QTest::newRow("EMAIL_EXISTS") << "EMAIL_EXISTS"
                                      << "emailError";
        QTest::newRow("EMAIL_TAKEN") << "EMAIL_TAKEN"
                                     << "emailError";
        QTest::newRow("INVALID_EMAIL") << "INVALID_EMAIL"
                                       << "emailError";
        QTest::newRow("WEAK_PASSWORD") << "WEAK_PASSWORD"
                                       << "passwordError";
        // This code goes to the rule for choosing a password, not to authError, which covers
        // failed sign-ins.
        QTest::newRow("INVALID_PASSWORD") << "INVALID_PASSWORD"
                                          << "passwordError";
        QTest::newRow("CLOCK_SKEW") << "CLOCK_SKEW"
                                    << "clockError";
        QTest::newRow("TIMESTAMP_INVALID") << "TIMESTAMP_INVALID"
                                           << "clockError";
        // An expired request is put down to the clock, so the user is told to check date and time
        // and not to sign in again.
        QTest::newRow("REQUEST_EXPIRED") << "REQUEST_EXPIRED"
                                         << "clockError";
        // The text is that of networkError. The keys offline and onlineRequired have other
        // wordings and are not used for this code.
        QTest::newRow("OFFLINE") << "OFFLINE"
                                 << "networkError";
        QTest::newRow("KEYCHAIN") << "KEYCHAIN"
                                  << "keychainError";
        QTest::newRow("SERVER_NOT_READY") << "SERVER_NOT_READY"
                                          << "serverSetupError";
        QTest::newRow("RATE_LIMITED") << "RATE_LIMITED"
                                      << "rateLimitError";
        // This row and the next require that upper and lower case make no difference, so
        // "unauthorized" finds the same text as UNAUTHORIZED.
        QTest::newRow("lower case") << "unauthorized"
                                    << "authError";
        QTest::newRow("mixed case") << "Rate_Limited"
                                    << "rateLimitError";
    }
    // Takes the expected text from text() and so checks only which key a code leads to, in each
    // language. The wording is left to the tests with written-out texts.
    void mapsErrorCodes() {
        QFETCH(QString, code);
        QFETCH(QString, key);
        // error() gives an optional, and an empty optional is never equal to a text, so a code
        // without a mapping fails here too.
        for (L language : L::allCases())
            QCOMPARE(LauncherCopy::error(code, language), LauncherCopy::text(::key(key), language));
    }

    // Compares with a written-out text, so the lookup by code and the Georgian wording are checked
    // together. authError has no row in fourLanguageRowsAreExact_data, which makes this the place
    // that fixes its Georgian text.
    void lowerCaseCodeGivesGeorgianAuthError() {
        QCOMPARE(LauncherCopy::error(u"unauthorized", L::georgian),
                 QStringLiteral("შეამოწმეთ შესვლის მონაცემები და ხელახლა შედით."));
    }

    void pendingAccountGivesItalianApprovalBody() {
        const auto text = LauncherCopy::error(u"ACCOUNT_PENDING", L::italian);
        // Stops the test before the optional is read if the code gave no text.
        QVERIFY(text);
        QCOMPARE(*text, QStringLiteral("La registrazione è stata salvata. Dopo l’attivazione dell’account da parte "
                                       "dell’amministratore potrai accedere e installare Quor Vessa."));
    }

    // Codes outside the mapping must give nothing rather than a general text, so the caller can
    // tell that the code was not recognised. The rows are mostly near misses of known codes.
    void unknownCodesGiveNone_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("installer code") << "INSTALL_CONFLICT";
        QTest::newRow("empty") << "";
        // Only case is ignored, not spaces: OFFLINE is known, but not with a space before it.
        QTest::newRow("surrounding space") << " OFFLINE";
        // The whole code has to match, so RATE_LIMIT does not stand for RATE_LIMITED.
        QTest::newRow("prefix of a code") << "RATE_LIMIT";
        // The name of a key is not a code, although codes lead to this key.
        QTest::newRow("key name") << "authError";
    }
    void unknownCodesGiveNone() {
        QFETCH(QString, code);
        // Compares with an empty optional, so an optional that holds an empty text would fail as
        // well.
        for (L language : L::allCases())
            QCOMPARE(LauncherCopy::error(code, language), std::nullopt);
    }
};

// Runs the tests without creating an application object, so a test added here must not depend on
// one, for instance by needing an event loop.
QTEST_APPLESS_MAIN(TestLauncherCopy)
#include "TestLauncherCopy.moc"
