// ctest-label: widget
// The sign-in screen as a cashier uses it, against the fake restaurant server.
#include "core/api/clock_check.h"
#include "core/api/server_gate.h"
#include "core/api/session_store.h"
#include "core/api/session_store_provider.h"
#include "core/reusable_widget/clamped_text.h"
#include "core/reusable_widget/initials_square.h"
#include "core/state/provider.h"
#include "core/support/kept_picture.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/color_schemes.h"
#include "core/window/route_host.h"
#include "core/window/window_control_provider.h"
#include "features/auth/account_picker.h"
#include "features/auth/login_screen.h"
#include "features/auth/model/session_provider.h"
#include "features/lock/model/lock_seams.h"
#include "features/settings/accounts/saved_accounts_notifier.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "support/fake_server.h"
#include "support/fake_window_control.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "support/test_main.h"
#include <chrono>
#include <cstdlib>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Compared word for word with both the screen's error() and the text of its error label, so a
// change of wording on the screen has to be made here too.
const QString kMissingEntry = QStringLiteral("Enter your username and PIN.");

// Each entry is the username, then the display name. Tests rely on both: "cashier" gives the row
// title "Asha Rai" and the initials "AR", and typing "mara" by hand gives "Mara Olsen" back in
// list mode.
const QList<SavedAccount> kTwoAccounts{{"cashier", "Asha Rai"}, {"mara", "Mara Olsen"}};

// One window with the sign-in screen over a store of its own, talking to the fake server.
struct SignInTill {
    // Shared by the store that the constructor fills and the one the screen reads through the
    // container. Members are built in declaration order, so it has to stand before the container,
    // whose override copies this pointer.
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    ProviderContainer container{
        {secureStorageProvider.overrideWith([s = secure](Ref&) { return std::shared_ptr<SecureStore>(s); })}};
    ProviderContainer::Scope scope{container};
    // Declared after the container and the scope, so it is destroyed before them and its widgets
    // never outlive the state they read.
    RouteHost host;
    // A QPointer, because the host may delete the screen while a test still runs; it then turns
    // null. The find helpers go through it unchecked, so they must not be called before the screen
    // is made or after it has gone.
    QPointer<LoginScreen> screen;

    // Writes the saved state before a screen exists, waiting for each write to finish, so the
    // screen meets the store as a later start would. With the defaults nothing is written, which
    // is the state of a first start.
    explicit SignInTill(const QList<SavedAccount>& accounts = {}, const QString& lastUsername = {}) {
        SessionStore store(secure);
        // Goes from last to first, so the first account of the list is the one remembered most
        // recently: with kTwoAccounts "mara" goes in first and "cashier" last. The index is
        // signed, so an empty list starts at -1 and the loop is skipped.
        for (qsizetype i = accounts.size() - 1; i >= 0; --i)
            QCoro::waitFor(store.rememberAccount(accounts[i].name, QString("CASHIER"), accounts[i].username));
        if (!lastUsername.isEmpty())
            QCoro::waitFor(store.saveUsername(lastUsername));
        // The usual size for these tests. A test that needs another one resizes the host after
        // this and before open().
        host.resize(1100, 720);
    }

    // Shows the screen once the saved accounts and the last user name are in.
    bool open() {
        screen = new LoginScreen(container);
        host.setScreen(screen);
        host.show();
        // Waits on the provider itself rather than on a widget, so whether the screen opens in
        // list mode or manual entry is decided from loaded accounts.
        QCoro::waitFor(container.future(savedAccountsProvider));
        // Read from the raw store, not from the screen, so the wait below compares two independent
        // sources. With no name saved this is empty, and the screen is expected to report an empty
        // user name.
        const QString last = secure->values().value(SessionStore::kLastUsername);
        // The window has to be active before keyboard tests start, since focusWidget() gives
        // nothing for an inactive application and type() would fail. Either wait running out makes
        // this false, so callers wrap open() in QVERIFY.
        return QTest::qWaitForWindowActive(&host) &&
               QTest::qWaitFor([&] { return screen->username() == last; });
    }

    // Looks through the whole tree below the screen by object name and gives null when the name or
    // the type does not match.
    template <class W = QWidget> W* find(const QString& name) const { return screen->findChild<W*>(name); }
    bool visible(const QString& name) const {
        QWidget* w = find(name);
        // Asks whether the widget is shown relative to the screen, so a hidden parent in between
        // counts as hidden. An absent widget also gives false, so a negated check holds for both
        // hidden and absent.
        return w && w->isVisibleTo(screen);
    }
    QLineEdit* pinField() const { return find<QLineEdit>("loginPin"); }
    QLineEdit* usernameField() const { return find<QLineEdit>("loginUsername"); }
    void click(const QString& name) {
        auto* button = find<QAbstractButton>(name);
        // Inside a helper, QVERIFY2 marks the test as failed but returns from this function alone;
        // the calling test goes on to its next line. The same holds for type() and press().
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Presses the on-screen keypad, building the object name from the character: "12<" clicks
    // loginKey1, loginKey2 and loginKeyBackspace. An empty string clicks nothing, which the data
    // rows without a PIN use.
    void tapKeys(const QString& keys) {
        for (QChar key : keys)
            click(key == u'<' ? QStringLiteral("loginKeyBackspace") : QStringLiteral("loginKey") + key);
    }
    // Types into whatever has the keyboard, as a hardware keyboard would.
    void type(const QString& keys) {
        for (QChar key : keys) {
            // Looked up again for every character, because a key may move the focus. The
            // characters go through Latin-1, so test input has to stay within it, and "<" is taken
            // as backspace and cannot be typed as itself.
            QWidget* target = QApplication::focusWidget();
            QVERIFY(target);
            if (key == u'<')
                QTest::keyClick(target, Qt::Key_Backspace);
            else
                QTest::keyClick(target, key.toLatin1());
        }
    }
    // For keys without a character of their own, such as Return and Tab. Like type(), it sends
    // them to whatever has the focus, so a test using it also checks that the focus is where a
    // cashier would expect it.
    void press(Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, key);
    }
    QString whoIsOnTitle() const { return find<ClampedText>("loginWhoIsOnTitle")->text(); }
    const std::optional<PosSession>& session() { return container.read(sessionProvider); }
};

// The refusal raised in the notice test. Its first text is expected as the notice's title and its
// second as the detail, so both are repeated literally there.
ServerRefusal signedOut() {
    return ServerRefusal(RefusalKind::signedOut, QStringLiteral("Signed out."),
                         QStringLiteral("This session has ended. Sign in again."), 401);
}

} // namespace

// One fake server runs for the whole class and is reset before every test and data row, while each
// test builds a SignInTill of its own, so no accounts, session or gate carry over. A slot ending
// in _data supplies the rows for the slot of the same name, which Qt Test then runs once per row.
class TestLoginScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void brandPhotoFillsIn();
    void brandPhotoIsInTheFirstFrameOnceKept_data();
    void brandPhotoIsInTheFirstFrameOnceKept();

    void noSavedAccountsOpensManualEntry();
    void windowChromeOverTheTopEdge();
    void signsInByKeyboardAlone_data();
    void signsInByKeyboardAlone();
    void pinEntry_data();
    void pinEntry();
    void missingEntryIsRefusedWithoutARequest_data();
    void missingEntryIsRefusedWithoutARequest();
    void failuresKeepTheName_data();
    void failuresKeepTheName();
    void oneSignInAtATime();
    void anAnswerAfterTheScreenWentIsDropped();
    void signedOutNoticeStaysUntilASignInSucceeds();
    void clockWarning_data();
    void clockWarning();
    void whoIsOnRow_data();
    void whoIsOnRow();
    void modesSwitchWithoutLosingThePin();
    void pickingAnAccountFillsTheNameAndGoesToThePin();
    void closingThePickerChangesNothing();
    void aChangeOfThemeRecoloursTheKeypadAndNotices();
    void signInFitsTheSmallestWindow_data();
    void signInFitsTheSmallestWindow();

private:
    int signInRequests();
    FakeServer m_server;
};

void TestLoginScreen::initTestCase() {
    // A failure here stops the whole run, as no test makes sense without the server. The
    // environment then leads the app's requests to it; failuresKeepTheName changes that for one
    // row and calls applyToEnvironment() again to put it back.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.applyToEnvironment();
}

void TestLoginScreen::init() {
    // Tests compare exact numbers of sign-in requests and plant failures and replies of their own,
    // so each has to begin with a server that remembers nothing of the one before.
    QVERIFY2(m_server.reset(), qPrintable(m_server.errorString()));
}

// Counts the attempts the server recorded, whatever it answered, so a refused sign-in counts like
// a successful one. Comparing the end of the path leaves room for a prefix in front of it.
int TestLoginScreen::signInRequests() {
    int count = 0;
    for (const RecordedRequest& request : m_server.requests())
        count += request.path.endsWith("/common-auth/staff-login") ? 1 : 0;
    return count;
}

// The photo behind the brand is decoded off the UI thread, so the screen paints without waiting for
// it; it fills in once decoded.
void TestLoginScreen::brandPhotoFillsIn() {
    SignInTill till;
    QVERIFY(till.open());
    QWidget* brand = till.find("loginBrand");
    QVERIFY(brand);
    // The panel's plain colour, which shows for as long as the photo is not there. It is the
    // reference the sampled pixel is held against.
    const QColor primary = AppColorsContext::colors(brand).primary;
    const auto photoShown = [brand, primary] {
        const QImage shot = brand->grab().toImage();
        // Samples one pixel at half the width and a quarter of the height, then adds up the
        // differences of the three channels. A pixel 15 away from the primary colour in each
        // channel gives 45, over 40, and counts as photo; 10 in each gives 30 and still counts as
        // the plain panel.
        const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 4);
        return std::abs(middle.red() - primary.red()) + std::abs(middle.green() - primary.green()) +
                   std::abs(middle.blue() - primary.blue()) >
               40;
    };
    QTRY_VERIFY(photoShown());
}

void TestLoginScreen::brandPhotoIsInTheFirstFrameOnceKept_data() {
    QTest::addColumn<bool>("keptBefore");
    QTest::addColumn<QByteArray>("keptBytes"); // what the kept copy is made to hold; empty: as written
    QTest::addColumn<bool>("inFirstFrame");
    QTest::newRow("the first start: decoded, then kept") << false << QByteArray() << false;
    QTest::newRow("a start after it: the kept copy") << true << QByteArray() << true;
    // Needs keptBefore as well, since the earlier start is what creates the file these bytes then
    // overwrite.
    QTest::newRow("a kept copy that cannot be read: decoded again")
        << true << QByteArray("KPX1 not a picture") << false;
}

// On a computer where the sign-in was shown before, the brand photo is kept at the panel's size in
// the local folder, so the screen's first frame shows it; a kept copy that cannot be trusted only
// means the photo is decoded again, and a good copy replaces it.
void TestLoginScreen::brandPhotoIsInTheFirstFrameOnceKept() {
    QFETCH(bool, keptBefore);
    QFETCH(QByteArray, keptBytes);
    QFETCH(bool, inFirstFrame);
    QTemporaryDir local;
    QVERIFY(local.isValid());
    Platform withFolder;
    // Points the local folder at a fresh temporary one, so a copy kept by an earlier run or row
    // cannot reach this test. The directory object is declared before the scoped platform and
    // therefore outlives it.
    withFolder.localAppDataFolder = [path = local.path()] { return path; };
    ScopedPlatform scoped(std::move(withFolder));
    // Asked for after the scoped platform is in place, so that the path belongs to the temporary
    // folder.
    const QString kept = KeptPicture::keptFile(QStringLiteral(":/assets/images/counter.jpg"));
    const auto photoIn = [](QWidget* brand, const QImage& shot) {
        const QColor primary = AppColorsContext::colors(brand).primary;
        const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 4);
        return std::abs(middle.red() - primary.red()) + std::abs(middle.green() - primary.green()) +
                   std::abs(middle.blue() - primary.blue()) >
               40;
    };
    QImage decoded; // the panel as it shows the photo decoded there and then
    if (keptBefore) {
        // Plays the earlier start in a block of its own, so its window and container are gone
        // before the second start begins.
        SignInTill before;
        QVERIFY(before.open());
        QWidget* brand = before.find("loginBrand");
        QTRY_VERIFY(photoIn(brand, brand->grab().toImage()));
        // The file may appear later than the photo on the panel, so it is waited for separately.
        // Without this the second start could run before there is anything to read.
        QTRY_VERIFY(QFile::exists(kept));
        decoded = brand->grab().toImage();
    }
    if (!keptBytes.isEmpty()) {
        // Truncated first, so nothing of the good copy is left behind the new bytes. The file
        // object ends with this block, which flushes and closes it before the next screen tries to
        // read it.
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(keptBytes), keptBytes.size());
    }

    SignInTill till;
    // Done by hand instead of through open(), whose waits run the event loop and would give a
    // background decode time to finish. Here nothing waits between show() and grab(), so the image
    // is what the first frame holds.
    till.screen = new LoginScreen(till.container);
    till.host.setScreen(till.screen);
    till.host.show();
    QWidget* brand = till.find("loginBrand");
    QVERIFY(brand && !brand->size().isEmpty());
    const QImage first = brand->grab().toImage();
    // Checked in both directions: in the rows without a usable copy the first frame must still
    // show the plain colour, otherwise the screen would have waited for the decoding.
    QCOMPARE(photoIn(brand, first), inFirstFrame);
    if (inFirstFrame)
        QCOMPARE(first, decoded); // the kept photo looks as the decoded one did
    // Whatever the first frame held, every row has to end with the photo on the panel.
    QTRY_VERIFY(photoIn(brand, brand->grab().toImage()));
    // What the next start reads is this panel's photo, the same whether decoded or read back.
    const QSize target = brand->size() * brand->devicePixelRatioF();
    // A null image means no usable copy for this size. In the row with the unreadable file this
    // waits until a good copy has taken its place.
    QTRY_VERIFY(!KeptPicture::read(QStringLiteral(":/assets/images/counter.jpg"), target,
                                   Qt::KeepAspectRatioByExpanding)
                     .isNull());
    QCOMPARE(KeptPicture::read(QStringLiteral(":/assets/images/counter.jpg"), target,
                               Qt::KeepAspectRatioByExpanding),
             KeptPicture::decode(QStringLiteral(":/assets/images/counter.jpg"), target,
                                 Qt::KeepAspectRatioByExpanding));
    // The logo is kept at the size it is drawn at, as it was decoded.
    const QString logo = QStringLiteral(":/assets/icon/app_logo_transparent.png");
    // 60 by 60 in layout units. Unlike the photo, which is expanded to cover its panel, the logo
    // is fitted inside this square, so reading and decoding both pass KeepAspectRatio.
    const QSize logoTarget = QSize(60, 60) * brand->devicePixelRatioF();
    QTRY_VERIFY(!KeptPicture::read(logo, logoTarget, Qt::KeepAspectRatio).isNull());
    QCOMPARE(KeptPicture::read(logo, logoTarget, Qt::KeepAspectRatio),
             KeptPicture::decode(logo, logoTarget, Qt::KeepAspectRatio));
}

void TestLoginScreen::noSavedAccountsOpensManualEntry() {
    // With no saved accounts there is no list to return to, so the way back is hidden along with
    // the row and the button of list mode, and the focus goes to the user name instead of the PIN.
    SignInTill till;
    QVERIFY(till.open());
    QVERIFY(!till.screen->showsList());
    QVERIFY(till.visible("loginUsername"));
    QCOMPARE(till.usernameField()->placeholderText(), QString("Staff username"));
    QVERIFY(!till.visible("loginBackToList"));
    QVERIFY(!till.visible("loginWhoIsOn"));
    QVERIFY(!till.visible("loginSomeoneElse"));
    QTRY_VERIFY(till.usernameField()->hasFocus());
}

void TestLoginScreen::windowChromeOverTheTopEdge() {
    FakeWindowControl window;
    SignInTill till;
    // Set before open(), so the control is already there when the screen is built. The fake is
    // declared before the till and so is still alive when the till is torn down.
    till.container.set(windowControlProvider, QPointer<WindowControl>(&window));
    QVERIFY(till.open());
    QWidget* strip = till.find("loginDragStrip");
    QVERIFY(strip);
    QCOMPARE(strip->geometry(), QRect(0, 0, till.screen->width(), 44));
    QWidget* buttons = till.find("loginWindowButtons");
    QVERIFY(buttons);
    QCOMPARE(buttons->geometry().top(), 6);
    // QRect::right() is the last column inside the rectangle, not the one after it. On a screen
    // 1100 wide the last column is 1099, and a gap of 6 puts the right edge at 1093.
    QCOMPARE(buttons->geometry().right(), till.screen->width() - 1 - 6);
    // The point lies within the 44 px of the strip and far from the buttons at its right end, so
    // it is the strip itself that answers the double click.
    QTest::mouseDClick(strip, Qt::LeftButton, {}, QPoint(300, 20));
    QVERIFY(window.isMaximised());
}

void TestLoginScreen::signsInByKeyboardAlone_data() {
    QTest::addColumn<int>("toPin");
    QTest::newRow("enter") << int(Qt::Key_Return);
    QTest::newRow("tab") << int(Qt::Key_Tab);
}

void TestLoginScreen::signsInByKeyboardAlone() {
    QFETCH(int, toPin);
    SignInTill till;
    // As after a start while the server was unreachable: that says nothing of the session signed in now.
    till.container.set(startedOfflineProvider, true);
    QVERIFY(till.open());
    QTRY_VERIFY(till.usernameField()->hasFocus());
    till.type("cashier");
    till.press(Qt::Key(toPin));
    QVERIFY(till.pinField()->hasFocus());
    // Return in the user name field has to move on to the PIN just as Tab does, without trying to
    // sign in.
    QVERIFY(till.session() == std::nullopt);
    till.type("1234");
    QCOMPARE(till.pinField()->text(), QString("1234"));
    till.press(Qt::Key_Return);
    // Looked at right after the key press, before waiting for anything, so the screen has to turn
    // busy on submitting and not when the answer comes.
    QVERIFY(till.screen->isBusy());
    QVERIFY(!till.find<QPushButton>("loginSignIn")->isEnabled());
    QTRY_VERIFY(till.session().has_value());
    QCOMPARE(till.session()->username, QString("cashier"));
    // A successful sign-in clears the flag set above and notes the length of the PIN used, 4 for
    // "1234". The refused attempts in failuresKeepTheName leave that length at 0.
    QVERIFY(!till.container.read(startedOfflineProvider));
    QCOMPARE(till.container.read(signedInPinLengthProvider), 4);
    QCOMPARE(signInRequests(), 1);
    // The new cashier is among the saved accounts the next time the screen shows.
    QTRY_COMPARE(int(till.container.read(savedAccountsProvider).valueOrNull()->size()), 1);
}

void TestLoginScreen::pinEntry_data() {
    QTest::addColumn<bool>("keyboard");
    QTest::addColumn<QString>("keys"); // "<" is backspace
    QTest::addColumn<QString>("pin");
    QTest::newRow("pad: a ninth key leaves eight") << false << "123456789"
                                                   << "12345678";
    QTest::newRow("keyboard: a ninth key leaves eight") << true << "987654321"
                                                        << "98765432";
    QTest::newRow("pad: backspace") << false << "12<"
                                    << "1";
    QTest::newRow("pad: backspace on empty") << false << "<"
                                             << "";
    QTest::newRow("keyboard: letters are not digits") << true << "1a2"
                                                      << "12";
}

void TestLoginScreen::pinEntry() {
    QFETCH(bool, keyboard);
    QFETCH(QString, keys);
    QFETCH(QString, pin);
    SignInTill till(kTwoAccounts, "cashier");
    QVERIFY(till.open());
    // A known last user means the name is already settled, so the focus starts in the PIN field
    // and the keyboard rows can type without clicking first.
    QTRY_VERIFY(till.pinField()->hasFocus());
    if (keyboard)
        till.type(keys);
    else
        till.tapKeys(keys);
    QCOMPARE(till.pinField()->text(), pin);
    // The field and the screen's own pin() have to agree, whether the digits came from the pad or
    // the keyboard. For "123456789" both hold "12345678": the ninth digit is dropped and does not
    // push out the first.
    QCOMPARE(till.screen->pin(), pin);
    QCOMPARE(till.pinField()->echoMode(), QLineEdit::Password);
}

void TestLoginScreen::missingEntryIsRefusedWithoutARequest_data() {
    QTest::addColumn<QList<SavedAccount>>("accounts");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("pin");
    // Spaces alone count as no user name, even with a complete PIN beside them.
    QTest::newRow("blank user name") << QList<SavedAccount>{} << "   "
                                     << "1234";
    QTest::newRow("no pin") << QList<SavedAccount>{} << "cashier"
                            << "";
    QTest::newRow("nothing") << QList<SavedAccount>{} << ""
                             << "";
    QTest::newRow("list mode, nobody chosen") << kTwoAccounts << ""
                                              << "1234";
}

void TestLoginScreen::missingEntryIsRefusedWithoutARequest() {
    QFETCH(QList<SavedAccount>, accounts);
    QFETCH(QString, username);
    QFETCH(QString, pin);
    SignInTill till(accounts);
    QVERIFY(till.open());
    // The row in list mode has an empty name, so nothing is typed into the field that is hidden
    // there.
    if (!username.isEmpty())
        QTest::keyClicks(till.usernameField(), username);
    till.tapKeys(pin);
    till.click("loginSignIn");
    QCOMPARE(till.screen->error().value_or(QString()), kMissingEntry);
    // The refusal is immediate: the screen never waits for an answer, and the server must have
    // seen no sign-in request.
    QVERIFY(!till.screen->isBusy());
    QCOMPARE(till.find<ClampedText>("loginError")->text(), kMissingEntry);
    QCOMPARE(signInRequests(), 0);

    // Typing in the PIN field takes the error away.
    till.pinField()->setFocus();
    till.type("5");
    QVERIFY(!till.screen->error().has_value());
}

void TestLoginScreen::failuresKeepTheName_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<int>("trouble"); // 0 none, 1 the server is down (503), 2 nothing listens
    QTest::addColumn<QString>("pinAfter");
    QTest::addColumn<QString>("error"); // empty: any text
    QTest::newRow("wrong pin empties it") << "cashier"
                                          << "9999" << 0 << ""
                                          << "Invalid username or PIN.";
    QTest::newRow("server down keeps both") << "cashier"
                                            << "1234" << 1 << "1234"
                                            << "";
    QTest::newRow("unreachable keeps both") << "cashier"
                                            << "1234" << 2 << "1234"
                                            << "";
    QTest::newRow("not a cashier keeps both")
        << "waiter"
        << "2222" << 0 << "2222"
        << "This app is for cashiers. Waiter accounts sign in on the phone app.";
}

void TestLoginScreen::failuresKeepTheName() {
    QFETCH(QString, username);
    QFETCH(QString, pin);
    QFETCH(int, trouble);
    QFETCH(QString, pinAfter);
    QFETCH(QString, error);
    // Planted for the next sign-in request alone, so nothing is left over once this row has made
    // its attempt.
    if (trouble == 1)
        QVERIFY(m_server.failNext("/common-auth/staff-login", 1, 503));
    if (trouble == 2) {
        // Listening without naming a port lets the system pick a free one. Closing the socket
        // again leaves a port on which nothing answers, so the connection is refused at once
        // instead of running into a timeout.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        qputenv("KELVANE_API_HOST", QByteArray("127.0.0.1:") + QByteArray::number(port));
    }
    // Runs on every way out, including a QVERIFY that returns early, so the rows and tests that
    // follow reach the fake server again. It is declared before the till and therefore runs after
    // the till is gone.
    const auto restore = qScopeGuard([this] { m_server.applyToEnvironment(); });
    SignInTill till;
    QVERIFY(till.open());
    QTest::keyClicks(till.usernameField(), username);
    till.tapKeys(pin);
    till.click("loginSignIn");
    // Checked before the wait below, which would otherwise pass at once if the click had started
    // nothing.
    QVERIFY(till.screen->isBusy());
    QTRY_VERIFY(!till.screen->isBusy());
    QVERIFY(till.screen->error().has_value());
    if (!error.isEmpty())
        QCOMPARE(*till.screen->error(), error);
    QCOMPARE(till.usernameField()->text(), username);
    // The name stays in every row, but the PIN is emptied just for a wrong PIN, where it has to be
    // typed anew. When the server was at fault or the account is not a cashier's, the digits stay
    // as they were.
    QCOMPARE(till.pinField()->text(), pinAfter);
    QVERIFY(till.find<QPushButton>("loginSignIn")->isEnabled());
    // The form is locked during the attempt, so both the button and the pad have to come back
    // after a failure for the cashier to try again.
    QVERIFY(till.find<QPushButton>("loginKey1")->isEnabled());
    QVERIFY(!till.session().has_value());
    QCOMPARE(till.container.read(signedInPinLengthProvider), 0);
}

void TestLoginScreen::oneSignInAtATime() {
    SignInTill till;
    QVERIFY(till.open());
    QTest::keyClicks(till.usernameField(), "cashier");
    till.pinField()->setFocus();
    till.type("9999");
    till.press(Qt::Key_Return);
    QVERIFY(till.screen->isBusy());
    // Everything of the form waits for the attempt.
    for (const char* name : {"loginUsername", "loginPin", "loginKey5", "loginKeyBackspace", "loginSignIn"})
        QVERIFY2(!till.find(name)->isEnabled(), name);
    // Called directly, because disabled buttons would swallow a click before it reached these
    // methods. This checks that the methods themselves refuse while an attempt is running.
    till.screen->_tapKey("5");
    till.screen->_submit();
    // Has to come before the wait: "9999" is a wrong PIN, and its refusal empties the field. Four
    // digits here show that the extra "5" was not taken.
    QCOMPARE(till.pinField()->text(), QString("9999"));
    QTRY_VERIFY(!till.screen->isBusy());
    // Counted once the attempt is over, so a second request started by _submit() would show up.
    QCOMPARE(signInRequests(), 1);
}

void TestLoginScreen::anAnswerAfterTheScreenWentIsDropped() {
    // The probe gives nothing, so the clock holder fills only from the sign-in's own answer.
    FakeServer::Failure noClock;
    noClock.clockPort = true;
    noClock.mode = FakeServer::FailMode::reset;
    QVERIFY(m_server.failNext(noClock));
    // A prepared refusal, so even the right PIN for "cashier" signs nobody in.
    QVERIFY(m_server.setReply("POST", "/common-auth/staff-login", 401,
                              QJsonObject{{"statusCode", 401}, {"message", "Invalid username or PIN."}}, {},
                              200));
    SignInTill till;
    QVERIFY(till.open());
    QTest::keyClicks(till.usernameField(), "cashier");
    till.tapKeys("1234");
    till.click("loginSignIn");
    QVERIFY(till.screen->isBusy());
    // Takes the screen away in the middle of the attempt. Its deletion may be put off to the event
    // loop, so the QPointer is watched until it turns null; from then on the test reads the
    // container alone.
    till.host.setScreen(new QWidget);
    QTRY_VERIFY(!till.screen);
    // With the probe silenced, a value here shows that the sign-in's answer did come in. Without
    // this wait the test could end before the answer had a chance to touch the screen that has
    // gone.
    QTRY_VERIFY(till.container.read(clockSkewProvider).has_value());
    QVERIFY(!till.session().has_value());
}

void TestLoginScreen::signedOutNoticeStaysUntilASignInSucceeds() {
    SignInTill till;
    // Raised before the screen exists, as when a session ends elsewhere in the app and leads back
    // here.
    till.container.notifier(serverGateProvider).raise(signedOut());
    QVERIFY(till.open());
    QVERIFY(till.visible("loginServerNotice"));
    QCOMPARE(till.find<QLabel>("loginNoticeTitle")->text(), QString("Signed out."));
    QCOMPARE(till.find<QLabel>("loginNoticeDetail")->text(),
             QString("This session has ended. Sign in again."));

    QTest::keyClicks(till.usernameField(), "cashier");
    till.tapKeys("9999");
    till.click("loginSignIn");
    QTRY_VERIFY(!till.screen->isBusy());
    QVERIFY(till.screen->error().has_value());
    // The failed attempt shows its own error but must not take the notice with it.
    QVERIFY(till.visible("loginServerNotice"));

    // Three outcomes are told apart: empty if no session ever came, true if the gate was still
    // raised when it came, false if it had been lowered first. Comparing with false therefore also
    // fails when the listener never ran.
    std::optional<bool> gateHeldWhenTheSessionCame;
    Subscription watching = till.container.listen(
        sessionProvider, [&](const std::optional<PosSession>*, const std::optional<PosSession>& s) {
            // Records the first session alone, so later changes cannot overwrite what held at that
            // moment. The order matters to whoever listens for the session: it must not find the
            // old refusal still standing.
            if (s && !gateHeldWhenTheSessionCame)
                gateHeldWhenTheSessionCame = till.container.read(serverGateProvider).has_value();
        });
    // The wrong PIN has emptied the field and the name has stayed, so these four digits complete
    // the entry.
    till.tapKeys("1234");
    till.click("loginSignIn");
    QTRY_VERIFY(till.session().has_value());
    QCOMPARE(gateHeldWhenTheSessionCame, std::optional<bool>(false));
    QVERIFY(!till.visible("loginServerNotice"));
}

void TestLoginScreen::clockWarning_data() {
    QTest::addColumn<int>("serverAheadMinutes");
    QTest::addColumn<bool>("warns");
    QTest::newRow("right") << 0 << false;
    QTest::newRow("three minutes off") << 3 << false;
    // The names speak of this computer, the numbers of the server: a server 7 minutes ahead means
    // a computer 7 minutes behind, and -7 the reverse. Together with the quiet row at 3, this
    // places the limit somewhere between 3 and 7 minutes.
    QTest::newRow("seven minutes behind") << 7 << true;
    QTest::newRow("seven minutes ahead") << -7 << true;
}

void TestLoginScreen::clockWarning() {
    QFETCH(int, serverAheadMinutes);
    QFETCH(bool, warns);
    // The offset is in milliseconds, so 7 minutes become 420,000. It is set before the screen
    // opens, since the screen asks for the server's clock by itself.
    QVERIFY(m_server.setClockOffset(qint64(serverAheadMinutes) * 60'000));
    SignInTill till;
    QVERIFY(till.open());
    // The screen's own probe of the server's clock.
    QTRY_VERIFY(till.container.read(clockSkewProvider).has_value());
    const std::optional<ClockSkew> skew = till.container.read(clockSkewProvider);
    QCOMPARE(till.visible("loginClockWarning"), warns);
    if (warns) {
        QCOMPARE(till.find<QLabel>("loginClockHeadline")->text(),
                 QString("Wrong date or time on this computer"));
        // The expected text is built from the same skew the screen saw, so small delays in
        // measuring do not matter. It is dereferenced under warns alone, because a skew within the
        // limit need not have a message.
        QCOMPARE(till.find<QLabel>("loginClockMessage")->text(), *clockMessage(skew));
    }
    // A request that gets through with the right time takes the warning away.
    till.container.set(clockSkewProvider, std::optional<ClockSkew>(0ms));
    QVERIFY(!till.visible("loginClockWarning"));
}

void TestLoginScreen::whoIsOnRow_data() {
    QTest::addColumn<QString>("lastUsername");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("trailing");
    QTest::addColumn<QString>("initials"); // empty: the person glyph
    QTest::newRow("saved last user") << "cashier"
                                     << "Asha Rai"
                                     << "Change"
                                     << "AR";
    // A name with no saved account behind it is shown as it stands, with the person glyph, as
    // there is no display name to take initials from. The match is exact, so "Cashier" is as
    // unknown as "ghost".
    QTest::newRow("unknown last user") << "ghost"
                                       << "ghost"
                                       << "Change"
                                       << "";
    QTest::newRow("letter case counts") << "Cashier"
                                        << "Cashier"
                                        << "Change"
                                        << "";
    QTest::newRow("no last user") << ""
                                  << "Choose an account"
                                  << "Choose"
                                  << "";
}

void TestLoginScreen::whoIsOnRow() {
    QFETCH(QString, lastUsername);
    QFETCH(QString, title);
    QFETCH(QString, trailing);
    QFETCH(QString, initials);
    SignInTill till(kTwoAccounts, lastUsername);
    QVERIFY(till.open());
    QVERIFY(till.screen->showsList());
    QVERIFY(!till.visible("loginUsername"));
    QCOMPARE(till.whoIsOnTitle(), title);
    QCOMPARE(till.find<QLabel>("loginWhoIsOnTrailing")->text(), trailing);
    auto* square = till.find<InitialsSquare>("loginWhoIsOnInitials");
    QCOMPARE(square->initials(), initials);
    QCOMPARE(square->showsPersonIcon(), initials.isEmpty());
    // The screen keeps the stored name in every row, even where no saved account matches it, so
    // the PIN alone is enough to try signing in.
    QCOMPARE(till.screen->username(), lastUsername);
}

void TestLoginScreen::modesSwitchWithoutLosingThePin() {
    SignInTill till(kTwoAccounts, "cashier");
    QVERIFY(till.open());
    till.tapKeys("12");
    till.click("loginSomeoneElse");
    QVERIFY(!till.screen->showsList());
    QVERIFY(till.visible("loginBackToList"));
    // Going to manual entry drops the chosen "cashier" and puts the focus in the empty field,
    // while the two digits typed before stay.
    QCOMPARE(till.usernameField()->text(), QString());
    QVERIFY(till.usernameField()->hasFocus());
    QCOMPARE(till.pinField()->text(), QString("12"));

    till.type("mara");
    // Two backspaces remove the "12", so the attempt is refused for want of a PIN and leaves an
    // error for the switch back to deal with.
    till.tapKeys("<<");
    till.click("loginSignIn");
    QCOMPARE(till.screen->error().value_or(QString()), kMissingEntry);
    till.tapKeys("7");

    till.click("loginBackToList");
    QVERIFY(till.screen->showsList());
    QVERIFY(!till.screen->error().has_value());
    // The typed "mara" is carried back into list mode and matched with its saved account, so the
    // row shows the display name. The "7" entered after the refusal comes along too.
    QCOMPARE(till.whoIsOnTitle(), QString("Mara Olsen"));
    QCOMPARE(till.pinField()->text(), QString("7"));
}

void TestLoginScreen::pickingAnAccountFillsTheNameAndGoesToThePin() {
    SignInTill till(kTwoAccounts);
    QVERIFY(till.open());
    // A digit entered for whoever was there before. Picking an account has to empty it, so that
    // one person's digits do not end up in front of another's PIN.
    till.tapKeys("9");
    till.click("loginWhoIsOn");
    QVERIFY(till.host.anyRouteOpen());
    auto* picker = qobject_cast<AccountPicker*>(till.host.topRoute()->content());
    QVERIFY(picker);
    QAbstractButton* cashier = nullptr;
    // Rows are told apart by their username property, so the test depends on neither their order
    // nor the text they show.
    for (auto* row : picker->findChildren<QAbstractButton*>("accountRow"))
        if (row->property("username") == "cashier")
            cashier = row;
    QVERIFY(cashier);
    QTest::mouseClick(cashier, Qt::LeftButton);
    // The choice reaches the screen through the picker's route, so it may arrive after the click
    // has returned.
    QTRY_COMPARE(till.screen->username(), QString("cashier"));
    QCOMPARE(till.whoIsOnTitle(), QString("Asha Rai"));
    QCOMPARE(till.pinField()->text(), QString());
    QTRY_VERIFY(till.pinField()->hasFocus());
    till.type("1234");
    till.press(Qt::Key_Return);
    QTRY_VERIFY(till.session().has_value());
    QCOMPARE(till.session()->username, QString("cashier"));
}

void TestLoginScreen::closingThePickerChangesNothing() {
    SignInTill till(kTwoAccounts, "ghost");
    QVERIFY(till.open());
    // The counterpart of picking: closing without a choice has to keep the PIN as well as the
    // name, even one that is not in the list.
    till.tapKeys("42");
    till.click("loginWhoIsOn");
    Route* route = till.host.topRoute();
    QVERIFY(route);
    QTest::mouseClick(route->content()->findChild<QToolButton*>("accountClose"), Qt::LeftButton);
    QTRY_VERIFY(!till.host.anyRouteOpen());
    QCOMPARE(till.screen->username(), QString("ghost"));
    QCOMPARE(till.pinField()->text(), QString("42"));
    QVERIFY(till.screen->showsList());
}

// The keys, "Sign in" and the notice boxes take their colours from the scope's theme as it stands,
// with no style sheet of their own to rebuild.
void TestLoginScreen::aChangeOfThemeRecoloursTheKeypadAndNotices() {
    SignInTill till;
    auto* scope = new AppThemeScope(&till.host);
    const auto themeOf = [](Brightness brightness) -> const AppThemeData& {
        return AppTheme::fromScheme(resolvedScheme(QString(), brightness), brightness);
    };
    // Applied immediately, so that a grab straight afterwards shows the final colours and not a
    // step on the way to them.
    scope->setTheme(themeOf(Brightness::light), AppThemeScope::Change::immediate);
    QVERIFY(till.open());
    auto* key = till.find<QPushButton>("loginKey5");
    auto* signIn = till.find<QPushButton>("loginSignIn");
    QVERIFY(key && signIn);
    // Takes the middle column 4 px below the top edge, inside the key but above its digit, so the
    // pixel is the key's background. grab() paints the widget anew, so no wait is needed after the
    // change of theme.
    const auto face = [](QWidget* w) { return w->grab().toImage().pixelColor(w->width() / 2, 4); };
    QCOMPARE(face(key), themeOf(Brightness::light).colors.surfaceAlt);

    scope->setTheme(themeOf(Brightness::dark), AppThemeScope::Change::immediate);
    QCOMPARE(face(key), themeOf(Brightness::dark).colors.surfaceAlt);
    // The casts give the list one element type. The two notices are hidden here but still have to
    // exist, and the check on part comes first so that a missing one fails the test instead of
    // crashing it.
    for (QWidget* part : {static_cast<QWidget*>(key), static_cast<QWidget*>(signIn),
                          till.find("loginServerNotice"), till.find("loginClockWarning")})
        QVERIFY2(part && part->styleSheet().isEmpty(), qPrintable(part ? part->objectName() : QString()));
}

void TestLoginScreen::signInFitsTheSmallestWindow_data() {
    QTest::addColumn<QList<SavedAccount>>("accounts");
    QTest::addColumn<Brightness>("brightness");
    QTest::newRow("saved accounts, light") << kTwoAccounts << Brightness::light;
    QTest::newRow("typed name, light") << QList<SavedAccount>() << Brightness::light;
    QTest::newRow("saved accounts, dark") << kTwoAccounts << Brightness::dark;
}

// "Sign in" keeps its 52 px under the theme's button rules and stands on screen, with nothing to
// scroll and keys a finger still hits, in the smallest window the till allows.
void TestLoginScreen::signInFitsTheSmallestWindow() {
    QFETCH(QList<SavedAccount>, accounts);
    QFETCH(Brightness, brightness);
    SignInTill till(accounts);
    auto* scope = new AppThemeScope(&till.host);
    // Set before the screen opens, since the theme's button rules take part in the layout whose
    // heights are measured below.
    scope->setTheme(AppTheme::fromScheme(resolvedScheme(QString(), brightness), brightness),
                    AppThemeScope::Change::immediate);
    // Lowers the constructor's 720 to 700. It has to happen before open(), so that the form is
    // laid out for this height from the start.
    till.host.resize(1100, 700);
    QVERIFY(till.open());
    QCOMPARE(till.screen->showsList(), !accounts.isEmpty());
    auto* signIn = till.find<QPushButton>("loginSignIn");
    QVERIFY(signIn);
    QTRY_COMPARE(signIn->height(), 52);
    // Moves the button's rectangle into the host's coordinates. contains() wants the whole of it
    // inside, so a button cut off at the bottom edge fails too.
    const QRect onScreen(signIn->mapTo(&till.host, QPoint(0, 0)), signIn->size());
    QVERIFY2(till.host.rect().contains(onScreen), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                                 .arg(onScreen.x())
                                                                 .arg(onScreen.y())
                                                                 .arg(onScreen.width())
                                                                 .arg(onScreen.height())
                                                                 .arg(till.host.width())
                                                                 .arg(till.host.height())));
    auto* scroll = till.find<QScrollArea>("loginScroll");
    QVERIFY(scroll);
    // A maximum of 0 means the form fits its viewport completely. Checked apart from the button's
    // place, because other parts of the form could still overflow.
    QVERIFY2(scroll->verticalScrollBar()->maximum() == 0,
             qPrintable(QStringLiteral("%1 px to scroll, the form %2 wide")
                            .arg(scroll->verticalScrollBar()->maximum())
                            .arg(till.find("loginForm")->width())));
    // The keys stay a finger's size while the form makes room.
    auto* key = till.find<QPushButton>("loginKey5");
    QVERIFY(key);
    // The keys give way when height is short, and 44 px each way is the least they may shrink to.
    // Without this check, a form that fits by squeezing the pad would pass.
    QVERIFY2(key->height() >= 44 && key->width() >= 44,
             qPrintable(QStringLiteral("%1 x %2").arg(key->width()).arg(key->height())));
}

// The test class has Q_OBJECT in a .cpp file, so its moc output has to be included after the
// class, at the end of this same file, or the slots would not link.
KELVANE_TEST_MAIN(TestLoginScreen)
#include "test_login_screen.moc"
