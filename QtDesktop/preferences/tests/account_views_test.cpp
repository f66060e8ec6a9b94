// The account panel offscreen against the real core and the stand-in web
// service: logging in (wrong and right password), creating an account
// (faulty fields, an account that exists, a new one), logging out (empty
// and wrong password, refused during a synchronisation, success), no reply
// from the service, server errors, a request pending while the panel is
// hidden and shown again, and a reply that comes back after its panel is
// gone. Results must reach the forms on the GUI thread.
#include "preferences.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/account_manager.h"
#include "account_service_fixture.h"
#include "callback.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "gui_test.h"
#include "login_view.h"
#include "logout_view.h"
#include "push_button.h"
#include "register_view.h"
#include "sync_line_edit.h"
#include "synchronization/synchronization_manager.h"

namespace keys = core2::settings_keys;

namespace {

// The cases drive a real panel by keys and clicks, then wait for a status line or a panel signal,
// because results come back from the core asynchronously. The core, its settings and the web
// service are shared by the whole suite, while each case makes its own panel. Accounts stay in the
// service from case to case, so each seeded name is used by one case only. The case that stops the
// service has to remain the last.
class AccountViewsTest : public AccountServiceFixture {
 protected:
  // Logs this device in to `name` through the core, as an earlier session
  // of the program would have.
  static void logInThroughTheCore(const std::string& name, const std::string& password) {
    // Login returns before its result is known; the recorder turns the callback into something the
    // case can wait for.
    gui_test::CallRecorder<int, std::string> done;
    const auto slot = done.slot();
    core2::account_manager::instance().login(
        name, password, "Desk", [slot](int code, const std::string& text) { slot(code, text); });
    // A failed ASSERT leaves only this helper, and the calling case runs on. A case that depends
    // on the login should therefore check it itself, for instance with isLoggedIn().
    ASSERT_TRUE(done.waitFor(1));
    ASSERT_EQ(std::get<0>(done.last()), 0);
  }

  static void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // The text is compared whole, and an old line with the same words would end the wait at once.
  // Callers rely on the form showing "Waiting for server..." in between, or on the expected line
  // differing from the one before.
  static bool waitForStatus(BaseAccountView* form, const QString& text) {
    return gui_test::waitUntil([&] { return form->statusText() == text; }, 30000);
  }
  // Not the opposite of disabled(): with one widget of two enabled, both functions return false,
  // so a form that is only half switched over fails either check.
  static bool enabled(std::initializer_list<QWidget*> widgets) {
    for (QWidget* w : widgets)
      if (!w->isEnabled()) return false;
    return true;
  }
  static bool disabled(std::initializer_list<QWidget*> widgets) {
    for (QWidget* w : widgets)
      if (w->isEnabled()) return false;
    return true;
  }

  // How far the widget's pixels spread in brightness (their standard
  // deviation, 0-255): a dimmed widget stands out less from its ground.
  static double contrast(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    double sum = 0, squares = 0;
    // Counts the pixels of the grabbed image rather than the widget's size, as the two differ on a
    // scaled display.
    const int pixels = image.width() * image.height();
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const double grey = qGray(image.pixel(x, y));
        sum += grey;
        squares += grey * grey;
      }
    }
    // An empty grab would divide by zero below.
    if (pixels == 0) return 0;
    const double mean = sum / pixels;
    // The variance is the mean of the squares less the square of the mean. With half the pixels at
    // 0 and half at 200 the mean is 100 and the mean square 20000, which leaves 10000 and a result
    // of 100. For an even area rounding can bring the difference just below zero, and the square
    // root would then be NaN, hence the max.
    return std::sqrt(std::max(0.0, squares / pixels - mean * mean));
  }

  // The panel as the user meets it: opened from the menu.
  std::unique_ptr<Preferences> openPanel() {
    auto panel = std::make_unique<Preferences>();
    panel->showAccountView();
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(gui_test::showAndActivate(panel.get()));
    return panel;
  }

  // Every request answered this late, until the script is cleared.
  static bool slowService(int delayMs) {
    stand_in::scripted_reply slow;
    slow.path = "/service.php";
    // The service still works out the answer itself and only the reply is late, so a log-in with
    // an unknown name ends in the usual "Wrong username or password!".
    slow.pass_through = true;
    slow.delay_ms = delayMs;
    slow.times = 0;
    return service().script(slow);
  }
};

// One panel is taken through a refused log-in, a successful one and a second opening, so each step
// also checks what the step before left in the form.
TEST_F(AccountViewsTest, LogInWithAWrongThenTheRightPassword) {
  seedAccount("ann", "secret");
  std::unique_ptr<Preferences> panel = openPanel();
  LoginView* login = panel->loginView();
  ASSERT_TRUE(login->isVisible());
  EXPECT_FALSE(panel->registerView()->isVisible());
  EXPECT_FALSE(panel->logoutView()->isVisible());
  EXPECT_TRUE(login->accountField()->hasFocus());
  gui_test::saveGrab(panel.get(), QStringLiteral("account_login_empty"));

  QThread* resultThread = nullptr;
  // A direct connection runs the lambda on whichever thread emits the signal. The default kind
  // would move the call to the form's own thread and so report the GUI thread in every case.
  QObject::connect(
      login, &LoginView::loginResponseArrived, login,
      [&](int, const std::string&) { resultThread = QThread::currentThread(); },
      Qt::DirectConnection);
  QSignalSpy sent(login, &LoginView::clicked);
  QSignalSpy loggedIn(panel.get(), &Preferences::loggedIn);

  fill(login->accountField(), QStringLiteral("ann"));
  QTest::keyClick(login->accountField(), Qt::Key_Return);
  EXPECT_TRUE(login->passwordField()->hasFocus()) << "Return moves on to the password";
  fill(login->passwordField(), QStringLiteral("nope"));
  EXPECT_EQ(login->passwordField()->echoMode(), QLineEdit::Password);
  QTest::keyClick(login->passwordField(), Qt::Key_Return);  // as a click on Log In
  EXPECT_EQ(sent.count(), 1);
  // Checked with no wait in between: the form must enter its waiting state within the key press
  // itself, before control returns to the event loop.
  EXPECT_EQ(login->statusText(), QStringLiteral("Waiting for server..."));
  EXPECT_TRUE(disabled({login->accountField(), login->passwordField(), login->loginButton(),
                        login->registerButton()}));
  gui_test::saveGrab(panel.get(), QStringLiteral("account_login_waiting"));

  ASSERT_TRUE(waitForStatus(login, QStringLiteral("Wrong username or password!")));
  EXPECT_EQ(resultThread, QApplication::instance()->thread()) << "queued to the GUI thread";
  // The account name stays as typed; only the password is typed again.
  EXPECT_EQ(login->accountField()->realText(), QStringLiteral("ann"));
  EXPECT_FALSE(login->passwordField()->hasText());
  EXPECT_TRUE(enabled({login->accountField(), login->passwordField(), login->loginButton(),
                       login->registerButton()}));
  EXPECT_TRUE(login->passwordField()->hasFocus());
  EXPECT_EQ(loggedIn.count(), 0);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(panel->isLoggedIn());
  gui_test::saveGrab(panel.get(), QStringLiteral("account_login_wrong_password"));

  fill(login->passwordField(), QStringLiteral("secret"));
  click(login->loginButton());
  // Waits for the panel's signal and not for a status line, since a success closes the panel and
  // leaves no text to wait for.
  ASSERT_TRUE(gui_test::waitUntil([&] { return loggedIn.count() == 1; }, 30000));
  EXPECT_FALSE(panel->isVisible()) << "a success closes the panel";
  EXPECT_TRUE(panel->isLoggedIn());
  // Settings are read back as text here, so the flag compares with "true" and not with a bool.
  EXPECT_EQ(stored(keys::is_logged_account), "true");
  EXPECT_EQ(stored(keys::account), "ann");

  // Opened again, it offers the log-out.
  panel->showAccountView();
  ASSERT_TRUE(gui_test::showAndActivate(panel.get()));
  EXPECT_TRUE(panel->logoutView()->isVisible());
  EXPECT_FALSE(login->isVisible());
  EXPECT_EQ(panel->logoutView()->titleLabel()->text(), QStringLiteral("Account: ann"));
  EXPECT_TRUE(panel->logoutView()->passwordField()->hasFocus());
  gui_test::saveGrab(panel.get(), QStringLiteral("account_logout"));
}

TEST_F(AccountViewsTest, LogInRefusesEmptyFieldsWithoutAsking) {
  std::unique_ptr<Preferences> panel = openPanel();
  LoginView* login = panel->loginView();
  QSignalSpy sent(login, &LoginView::clicked);
  // A log-in also goes out as an "account_register" call, so this count covers it. The request log
  // belongs to the shared service, and only the difference from this starting value says anything
  // about this case.
  const int before = registerCalls();

  click(login->loginButton());
  EXPECT_EQ(login->statusText(), QStringLiteral("Please, enter username"));
  gui_test::saveGrab(panel.get(), QStringLiteral("account_login_no_username"));
  // The placeholder showing in a field is not its text.
  EXPECT_EQ(login->accountField()->text(), QStringLiteral("Account"));
  fill(login->accountField(), QStringLiteral("ann"));
  // The account is filled by now, so the check gets past it and stops at the password.
  QTest::keyClick(login->passwordField(), Qt::Key_Return);
  EXPECT_EQ(login->statusText(), QStringLiteral("Please, enter password"));
  EXPECT_EQ(sent.count(), 0);
  EXPECT_TRUE(enabled({login->accountField(), login->passwordField(), login->loginButton()}));
  EXPECT_EQ(registerCalls(), before) << "nothing was sent";
}

// Faulty input has to stop in the form, a taken name is refused by the service, and a new name
// must end logged in, all in the same form without reopening the panel.
TEST_F(AccountViewsTest, CreateAnAccountAfterFaultyFieldsAndATakenName) {
  seedAccount("taken", "pw");
  std::unique_ptr<Preferences> panel = openPanel();
  click(panel->loginView()->registerButton());
  RegisterView* form = panel->registerView();
  ASSERT_TRUE(form->isVisible());
  EXPECT_FALSE(panel->loginView()->isVisible());
  EXPECT_TRUE(form->emailField()->hasFocus());
  gui_test::saveGrab(panel.get(), QStringLiteral("account_register_empty"));

  struct Case {
    QString email, account, password, confirmation, fault;
  };
  // The first row has every field empty and still expects the e-mail fault, which fixes the order
  // of the checks. Each later row has a single fault. The last one differs only in the case of a
  // letter, "pw" against "pW", so the comparison must be case-sensitive.
  const Case cases[] = {
      {"", "", "", "", "Invalid e-mail"},
      {"bob@example", "bob", "pw", "pw", "Invalid e-mail"},
      {"bob@example.org", "", "pw", "pw", "Please, enter username"},
      {"bob@example.org", "bob", "", "pw", "Please, enter password"},
      {"bob@example.org", "bob", "pw", "", "Please, enter password confirmation"},
      {"bob@example.org", "bob", "pw", "pW", "Password confirmation does not match"},
  };
  const int before = registerCalls();
  QSignalSpy sent(form, &RegisterView::clicked);
  for (const Case& c : cases) {
    // Typing adds to what a field holds, so the texts of the previous row have to go first.
    form->resetForm();
    // An empty value leaves the field untouched, with its placeholder showing, which the form must
    // treat as no input.
    if (!c.email.isEmpty()) fill(form->emailField(), c.email);
    if (!c.account.isEmpty()) fill(form->accountField(), c.account);
    if (!c.password.isEmpty()) fill(form->passwordField(), c.password);
    if (!c.confirmation.isEmpty()) fill(form->confirmationField(), c.confirmation);
    QTest::keyClick(form->confirmationField(), Qt::Key_Return);  // as a click on Create
    EXPECT_EQ(form->statusText(), c.fault) << c.email.toStdString();
  }
  gui_test::saveGrab(panel.get(), QStringLiteral("account_register_mismatch"));
  EXPECT_EQ(sent.count(), 0);
  EXPECT_EQ(registerCalls(), before) << "nothing was sent";

  // Return walks through the fields.
  form->resetForm();
  fill(form->emailField(), QStringLiteral("taken@example.org"));
  QTest::keyClick(form->emailField(), Qt::Key_Return);
  ASSERT_TRUE(form->accountField()->hasFocus());
  // Uses typeText and not fill: fill sets the focus itself and would hide a Return that failed to
  // move on.
  gui_test::typeText(form->accountField(), QStringLiteral("taken"));
  QTest::keyClick(form->accountField(), Qt::Key_Return);
  ASSERT_TRUE(form->passwordField()->hasFocus());
  gui_test::typeText(form->passwordField(), QStringLiteral("pw"));
  QTest::keyClick(form->passwordField(), Qt::Key_Return);
  ASSERT_TRUE(form->confirmationField()->hasFocus());
  gui_test::typeText(form->confirmationField(), QStringLiteral("pw"));
  QTest::keyClick(form->confirmationField(), Qt::Key_Return);
  EXPECT_EQ(form->statusText(), QStringLiteral("Waiting for server..."));
  EXPECT_TRUE(disabled({form->emailField(), form->accountField(), form->passwordField(),
                        form->confirmationField(), form->createButton(), form->loginButton()}));
  // The service itself gives this answer, because the name was seeded from another device at the
  // start of the case.
  ASSERT_TRUE(waitForStatus(form, QStringLiteral("Account already exists!")));
  // Nothing typed is lost: the user changes the name and tries again.
  EXPECT_EQ(form->emailField()->realText(), QStringLiteral("taken@example.org"));
  EXPECT_EQ(form->accountField()->realText(), QStringLiteral("taken"));
  EXPECT_EQ(form->passwordField()->realText(), QStringLiteral("pw"));
  EXPECT_EQ(form->confirmationField()->realText(), QStringLiteral("pw"));
  EXPECT_TRUE(enabled({form->emailField(), form->createButton(), form->loginButton()}));
  gui_test::saveGrab(panel.get(), QStringLiteral("account_register_exists"));

  QSignalSpy loggedIn(panel.get(), &Preferences::loggedIn);
  // Another address and name; the two passwords stay as typed.
  form->emailField()->setText(QString());
  // Emptied by hand, since the form keeps its fields after a refusal and typing "bob" would
  // otherwise be added to "taken".
  form->accountField()->setText(QString());
  fill(form->emailField(), QStringLiteral("bob@example.org"));
  fill(form->accountField(), QStringLiteral("bob"));
  click(form->createButton());
  ASSERT_TRUE(gui_test::waitUntil([&] { return loggedIn.count() == 1; }, 30000));
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(panel->isLoggedIn());
  // No separate log-in was made: creating the account also logged this device in to it.
  EXPECT_EQ(stored(keys::account), "bob");
  EXPECT_EQ(stored(keys::email), "bob@example.org");
  // The panel has closed, so isVisible() would be false for both forms. isVisibleTo() tells which
  // one would show if the panel were open.
  EXPECT_TRUE(panel->logoutView()->isVisibleTo(panel.get()));
  EXPECT_FALSE(form->isVisibleTo(panel.get()));

  // "Log In" on the form goes back to the log-in form, emptied.
  panel->onLogOut();
  // The panel is still closed here, so the form is switched by calling the panel directly.
  panel->displayRegister();
  fill(form->emailField(), QStringLiteral("x@example.org"));
  click(form->loginButton());
  EXPECT_TRUE(panel->loginView()->isVisibleTo(panel.get()));
  EXPECT_FALSE(form->isVisibleTo(panel.get()));
}

TEST_F(AccountViewsTest, LogOutAfterAnEmptyAWrongAndARefusedAttempt) {
  seedAccount("carol", "pw");
  logInThroughTheCore("carol", "pw");
  // The flag is read when the panel is made.
  std::unique_ptr<Preferences> panel = openPanel();
  ASSERT_TRUE(panel->isLoggedIn());
  LogoutView* form = panel->logoutView();
  ASSERT_TRUE(form->isVisible());
  EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("Account: carol"));
  QSignalSpy loggedOut(panel.get(), &Preferences::loggedOut);

  click(form->logoutButton());
  EXPECT_EQ(form->statusText(), QStringLiteral("Please, enter password"));

  // A synchronisation holds: refused at once, nothing sent.
  core2::synchronization_manager& sync = core2::synchronization_manager::instance();
  sync.allow_sync(false);
  // The password is the right one, so a refusal can only come from the hold on synchronisation.
  fill(form->passwordField(), QStringLiteral("pw"));
  click(form->logoutButton());
  EXPECT_EQ(form->statusText(), QStringLiteral("Waiting for server..."));
  // The outcome is kept and asserted only after synchronisation is allowed again. An ASSERT here
  // would leave the case with the hold in place, and later cases share the same manager.
  const bool refused =
      waitForStatus(form, QStringLiteral("Cannot unregister while sync is in progress."));
  sync.allow_sync(true);
  ASSERT_TRUE(refused);
  EXPECT_EQ(stored(keys::is_logged_account), "true");
  gui_test::saveGrab(panel.get(), QStringLiteral("account_logout_refused"));

  fill(form->passwordField(), QStringLiteral("wrong"));
  QTest::keyClick(form->passwordField(), Qt::Key_Return);  // as a click on Log Out
  ASSERT_TRUE(waitForStatus(form, QStringLiteral("Password mismatch!")));
  // The field is empty again after a mismatch, so the right password below is typed on its own and
  // not behind "wrong".
  EXPECT_FALSE(form->passwordField()->hasText());
  EXPECT_TRUE(enabled({form->passwordField(), form->logoutButton()}));
  EXPECT_EQ(loggedOut.count(), 0);

  fill(form->passwordField(), QStringLiteral("pw"));
  click(form->logoutButton());
  ASSERT_TRUE(gui_test::waitUntil([&] { return loggedOut.count() == 1; }, 30000));
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(panel->isLoggedIn());
  EXPECT_EQ(stored(keys::is_logged_account), "false");
  // The closed panel has already turned to the log-in form, ready for its next opening.
  EXPECT_TRUE(panel->loginView()->isVisibleTo(panel.get()));
  EXPECT_FALSE(form->isVisibleTo(panel.get()));
}

// The service forgot this device while the open panel offered the log-out:
// the account is logged out here, and the panel, still open, turns to its
// log-in at once rather than offer a log-out the service would refuse
// ("unknown device").
TEST_F(AccountViewsTest, TheServiceForgettingTheDeviceTurnsTheOpenPanelToItsLogIn) {
  seedAccount("dora", "pw");
  logInThroughTheCore("dora", "pw");
  std::unique_ptr<Preferences> panel = openPanel();
  ASSERT_TRUE(panel->isLoggedIn());
  ASSERT_TRUE(panel->logoutView()->isVisible());
  QSignalSpy loggedOut(panel.get(), &Preferences::loggedOut);

  stand_in::scripted_failure forgot;
  forgot.method = "get_account_online_peers";
  forgot.code = 1001;
  forgot.message = "unknown device";
  // The failure has to be in place before the request below, which would otherwise get a normal
  // answer and leave the account logged in.
  ASSERT_TRUE(service().fail(forgot));
  // Asks for the online peers, the call that now fails with 1001. The user does nothing in the
  // panel; the reply alone brings about the log-out.
  core2::synchronization_manager::instance().request_online_peers();
  ASSERT_TRUE(gui_test::waitUntil([&] { return loggedOut.count() == 1; }, 30000));
  EXPECT_EQ(stored(keys::is_logged_account), "false");
  EXPECT_TRUE(panel->isVisible()) << "the panel the user looks at stays open";
  EXPECT_FALSE(panel->isLoggedIn());
  EXPECT_TRUE(panel->loginView()->isVisible());
  EXPECT_FALSE(panel->logoutView()->isVisible());
  gui_test::saveGrab(panel.get(), QStringLiteral("account_forgotten_by_the_service"));
}

// A logout takes away what came from other devices, among it the
// playlists the sync merge made that have lost their songs; the user's
// own playlists stay, even empty ones.
TEST_F(AccountViewsTest, LogOutKeepsTheUsersOwnEmptyPlaylists) {
  seedAccount("erin", "pw");
  logInThroughTheCore("erin", "pw");
  orm::dbo& db = core2::dbo_manager::instance().dbo();
  // None of the three playlists is given a song, so only their flags can decide which one goes: 8
  // and 0 stay, 24 is removed.
  ASSERT_TRUE(
      db.exec("INSERT INTO playlists (playlist_name, playlist_flags) VALUES "
              "('Mine', 8), ('Old Mine', 0), ('From The Laptop', 24)"));
  std::unique_ptr<Preferences> panel = openPanel();
  LogoutView* form = panel->logoutView();
  QSignalSpy loggedOut(panel.get(), &Preferences::loggedOut);
  fill(form->passwordField(), QStringLiteral("pw"));
  click(form->logoutButton());
  ASSERT_TRUE(gui_test::waitUntil([&] { return loggedOut.count() == 1; }, 30000));
  auto count = [&](const char* name) {
    // Starts at -1 so that a query that fails cannot pass for a count of 0, the very value
    // expected for the removed playlist.
    std::int64_t n = -1;
    EXPECT_TRUE(db.select_first_int64(
        {"SELECT COUNT(*) FROM playlists WHERE playlist_name = ?", {name}}, n));
    return n;
  };
  EXPECT_EQ(count("Mine"), 1);
  EXPECT_EQ(count("Old Mine"), 1);
  EXPECT_EQ(count("From The Laptop"), 0);
}

TEST_F(AccountViewsTest, ServerErrorsShowTheirCodeOrMessage) {
  std::unique_ptr<Preferences> panel = openPanel();
  LoginView* login = panel->loginView();
  struct Case {
    int code;
    std::string message;
    QString shown;
  };
  // The second row has code 0 together with a message. It must show as an error and not pass for a
  // success, although accountResultText shows nothing for a plain 0.
  const Case cases[] = {
      {500, "", QStringLiteral("Server error (500)")},
      {0, "Try again tomorrow", QStringLiteral("Try again tomorrow")},
      {4711, "Maintenance", QStringLiteral("Maintenance")},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(service().fail({"account_register", c.code, c.message, 1}));
    fill(login->accountField(), QStringLiteral("dave"));
    fill(login->passwordField(), QStringLiteral("pw"));
    click(login->loginButton());
    // EXPECT lets the remaining rows run after a failure. The expected lines all differ, so the
    // line left by the row before cannot satisfy this wait.
    EXPECT_TRUE(waitForStatus(login, c.shown)) << login->statusText().toStdString();
  }
  gui_test::saveGrab(panel.get(), QStringLiteral("account_login_server_error"));
  EXPECT_FALSE(panel->isLoggedIn());
}

TEST_F(AccountViewsTest, APendingRequestSurvivesHidingAndShowing) {
  // The delay has to outlast the grabs, the hiding and the second opening below; a reply that came
  // sooner would end the waiting state before it is checked.
  ASSERT_TRUE(slowService(1500));
  std::unique_ptr<Preferences> panel = openPanel();
  LoginView* login = panel->loginView();
  fill(login->accountField(), QStringLiteral("nobody"));
  fill(login->passwordField(), QStringLiteral("pw"));
  const std::vector<QWidget*> inputs = {login->accountField(), login->passwordField(),
                                        login->loginButton(), login->registerButton()};
  std::vector<double> idleContrast;
  // Measured before the click, while the inputs are still in use, as the base for the comparison
  // by index below.
  for (QWidget* input : inputs) idleContrast.push_back(contrast(input));
  click(login->loginButton());
  // Waiting, the same fields and buttons are visibly out of use.
  ASSERT_TRUE(disabled({login->accountField(), login->passwordField(), login->loginButton(),
                        login->registerButton()}));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // A drop of more than a fifth is asked for, so that small drawing differences do not count as
    // dimming: an input with a contrast of 50 when idle must fall below 40.
    EXPECT_LT(contrast(inputs[i]), idleContrast[i] * 0.8)
        << inputs[i]->metaObject()->className() << " " << i;
  }
  gui_test::saveGrab(panel.get(), QStringLiteral("account_login_waiting_dimmed"));
  panel->hide();
  panel->showAccountView();
  ASSERT_TRUE(gui_test::showAndActivate(panel.get()));
  // Opening the panel normally clears the form. With a request pending it must leave the status
  // and the disabled inputs alone, or the user could send a second request.
  EXPECT_EQ(login->statusText(), QStringLiteral("Waiting for server..."));
  EXPECT_TRUE(disabled({login->accountField(), login->passwordField(), login->loginButton()}));
  ASSERT_TRUE(waitForStatus(login, QStringLiteral("Wrong username or password!")));
  service().clear_script();

  // Idle again: the next opening starts afresh.
  panel->hide();
  panel->showAccountView();
  // Nothing is pending any more, so this opening clears the old error line.
  EXPECT_EQ(login->statusText(), QString());
}

// The inner block destroys the panel while its reply is still held back, so the result arrives
// when there is no form left to take it.
TEST_F(AccountViewsTest, AReplyAfterThePanelIsGoneIsDropped) {
  ASSERT_TRUE(slowService(500));
  {
    std::unique_ptr<Preferences> panel = openPanel();
    LoginView* login = panel->loginView();
    fill(login->accountField(), QStringLiteral("nobody"));
    fill(login->passwordField(), QStringLiteral("pw"));
    click(login->loginButton());
  }
  // The same completion protocol tells a later caller once the first reply
  // is through; by then the gone panel's result has been handled.
  gui_test::CallRecorder<int, std::string> later;
  const auto slot = later.slot();
  core2::account_manager::instance().login(
      "nobody", "pw", "Desk", [slot](int code, const std::string& text) { slot(code, text); });
  ASSERT_TRUE(later.waitFor(1));
  // The gone panel's share was queued before the later caller was told.
  QCoreApplication::sendPostedEvents();
  // No expectation follows. The case passes if handling the late result does not reach into the
  // destroyed panel and bring the program down.
  QCoreApplication::processEvents();
  service().clear_script();
}

TEST_F(AccountViewsTest, TheRelayHandsWorkerResultsToTheGuiThread) {
  // Made on the GUI thread and passed as the context of both connections, so that signals emitted
  // on another thread are queued to this one.
  QObject receiver;
  QThread* seenOn = nullptr;
  int seenCode = 0;
  int seenId = 0;
  QObject::connect(callback::instance(), &callback::loginResponse, &receiver, [&](int code) {
    seenOn = QThread::currentThread();
    seenCode = code;
  });
  QObject::connect(callback::instance(), &callback::identifySongCallback, &receiver,
                   [&](int, int id, int) { seenId = id; });
  std::thread worker([] {
    callback::instance()->onLoginResult(3002, "wrong");
    // The song id is 64 bits wide here and an int in the signal. The value has 7 in its upper half
    // and 42 in its lower half, and only the 42 arrives.
    callback::instance()->onIdentifyResult(0, (std::int64_t{7} << 32) | 42, 1);
  });
  // Joining runs no event loop, so the queued calls cannot have been delivered yet when seenOn is
  // checked next.
  worker.join();
  EXPECT_EQ(seenOn, nullptr) << "not called on the worker";
  // Waits for the second of the two signals. Queued calls to one receiver are delivered in the
  // order they were posted, so the log-in result has been seen as well by then.
  ASSERT_TRUE(gui_test::waitUntil([&] { return seenId != 0; }));
  EXPECT_EQ(seenOn, QApplication::instance()->thread());
  EXPECT_EQ(seenCode, 3002);
  EXPECT_EQ(seenId, 42);
}

// Last: the service goes away for the rest of the process.
TEST_F(AccountViewsTest, NoReplyWhileTheServiceIsDown) {
  std::unique_ptr<Preferences> panel = openPanel();
  // Stopped only after the panel is open, so the log-in is the request that meets the missing
  // service.
  service().stop();
  LoginView* login = panel->loginView();
  fill(login->accountField(), QStringLiteral("ann"));
  fill(login->passwordField(), QStringLiteral("secret"));
  click(login->loginButton());
  ASSERT_TRUE(waitForStatus(login, QStringLiteral("Internet connection failed. Try again later.")));
  // A request without a reply must give the form back to the user, just as a refusal does, so that
  // the log-in can be tried again.
  EXPECT_TRUE(enabled({login->accountField(), login->passwordField(), login->loginButton()}));
  EXPECT_FALSE(panel->isLoggedIn());
  gui_test::saveGrab(panel.get(), QStringLiteral("account_login_no_reply"));
}

}  // namespace
