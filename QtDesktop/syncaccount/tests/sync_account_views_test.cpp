// The sync tab's account flow offscreen: the picture page's steps, the
// waiting page's walking dot, and the log-in and account-creation forms
// against the real core and the stand-in web service, their outcomes
// arriving through the relay on the GUI thread as message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimerEvent>
#include <memory>
#include <string>
#include <vector>

#include "account/account_manager.h"
#include "account_service_fixture.h"
#include "core/settings_keys.h"
#include "gui_test.h"
#include "push_button.h"
#include "sync_connecting_view.h"
#include "sync_create_account_view.h"
#include "sync_line_edit.h"
#include "sync_login_view.h"
#include "sync_welcome_view.h"
#include "with_dark_theme.h"

namespace keys = core2::settings_keys;

namespace {

// The theme member is built before the test body runs, and so before any view, whose constructor
// already asks the theme for colours and pictures.
class SyncAccountPagesTest : public ::testing::Test {
 protected:
  WithDarkTheme theme_;
};

TEST_F(SyncAccountPagesTest, EachStepShowsItsPictureAndTexts) {
  SyncWelcomeView view;
  view.resize(520, 420);
  view.show();
  EXPECT_TRUE(view.title.isEmpty());
  // It starts with the offer to create an account.
  EXPECT_EQ(view.pictureName(), QStringLiteral("sync_add_user.png"));
  EXPECT_EQ(view.pageTitle(), QStringLiteral("Create your account"));
  EXPECT_EQ(view.pageSubtitle(), QStringLiteral("Create your account to enable Ubiquorra"));
  gui_test::saveGrab(&view, QStringLiteral("sync_welcome_create_account"));

  // One row per step: the slot to call, held as a member pointer, and what the page must show
  // afterwards. The slots differ only in these values, so a single loop covers them.
  struct Step {
    void (SyncWelcomeView::*show)();
    const char* picture;
    const char* title;
    const char* subtitle;
  };
  const Step steps[] = {
      {&SyncWelcomeView::showUsernameTaken, "sync_username_taken.png", "Username taken",
       "Change the user name"},
      {&SyncWelcomeView::showLogin, "sync_login.png", "Login", "Enter user name and password"},
      {&SyncWelcomeView::showConnectionError, "sync_connection_error.png", "Connection error",
       "Cannot connect to server"},
      {&SyncWelcomeView::showBadLogin, "sync_username_taken.png", "Bad login",
       "Wrong user name and/or password"},
      {&SyncWelcomeView::showCreateAccount, "sync_add_user.png", "Create your account",
       "Create your account to enable Ubiquorra"},
  };
  for (const Step& step : steps) {
    // Going through the waiting page first makes the visibility checks below meaningful: each step
    // has to bring the picture page back and hide the waiting page itself.
    view.showConnecting(connecting_login);
    (view.*step.show)();
    EXPECT_EQ(view.pictureName(), QString::fromLatin1(step.picture));
    EXPECT_EQ(view.pageTitle(), QString::fromLatin1(step.title));
    EXPECT_EQ(view.pageSubtitle(), QString::fromLatin1(step.subtitle));
    EXPECT_TRUE(view.page()->isVisible());
    EXPECT_FALSE(view.connectingView()->isVisible());
  }
}

TEST_F(SyncAccountPagesTest, TheWaitingPageExplainsAndWalksItsDot) {
  SyncWelcomeView view;
  view.resize(520, 420);
  view.show();
  SyncConnectingView* waiting = view.connectingView();
  // Id 0 stands for no running timer.
  EXPECT_EQ(waiting->animationTimerId(), 0) << "still while hidden";

  view.showConnecting(connecting_create_account);
  EXPECT_FALSE(view.page()->isVisible());
  EXPECT_TRUE(waiting->isVisible());
  EXPECT_EQ(waiting->explanation(),
            QStringLiteral("Please, wait a few seconds while we create your account."));
  // A purpose without a text of its own must clear the previous explanation rather than leave it
  // standing.
  view.showConnecting(5);
  EXPECT_EQ(waiting->explanation(), QString());
  view.showConnecting(connecting_login);
  EXPECT_EQ(waiting->explanation(),
            QStringLiteral("Please, wait a few seconds while our server processes your login."));
  gui_test::saveGrab(&view, QStringLiteral("sync_welcome_connecting"));

  const int timer = waiting->animationTimerId();
  // The made-up events below carry this id, so a running timer is a precondition for the rest of
  // the test.
  ASSERT_NE(timer, 0);
  // The first tick repeats the first picture; then 2, 3, 2, 1, 2, 3.
  std::vector<int> lit;
  for (int tick = 0; tick < 8; ++tick) {
    // sendEvent() delivers the tick at once, without running the event loop, so real ticks cannot
    // slip in between and the sequence is exact.
    QTimerEvent event(timer);
    QApplication::sendEvent(waiting, &event);
    lit.push_back(waiting->activeDot());
  }
  // The indices start at 0, so picture 1 is 0 here. After the repeated first picture the dot goes
  // to 2 and turns back at either end instead of jumping from last to first.
  EXPECT_EQ(lit, (std::vector<int>{0, 1, 2, 1, 0, 1, 2, 1}));
  // The real timer ticks too.
  const int before = waiting->activeDot();
  // Compares with the position left by the made-up ticks; waitUntil() runs the event loop, so only
  // the timer itself can move the dot now.
  EXPECT_TRUE(gui_test::waitUntil([&] { return waiting->activeDot() != before; }, 3000));

  view.showLogin();
  EXPECT_EQ(waiting->animationTimerId(), 0) << "stopped when hidden";
}

// The forms against the real core.
class SyncAccountFormsTest : public AccountServiceFixture {
 protected:
  // The name has to be stored before a test builds its view, because the device-name field reads
  // it once, when it is created.
  void SetUp() override {
    AccountServiceFixture::SetUp();
    core2::account_manager::instance().set_device_name("Studio PC");
  }
};

// Walks one form through three clicks: without a password, with a wrong one and with the right
// one. The same view is used throughout, so it also shows that a failed attempt leaves the form
// ready for the next.
TEST_F(SyncAccountFormsTest, LogInTellsAWrongLoginAndAnnouncesSuccess) {
  seedAccount("erin", "pw");
  SyncLoginView view;
  view.resize(300, 200);
  ASSERT_TRUE(gui_test::showAndActivate(&view));
  // The device field shows the stored name until another is typed.
  EXPECT_EQ(view.deviceNameField()->text(), QStringLiteral("Studio PC"));
  EXPECT_EQ(view.deviceNameField()->placeholderText(), QStringLiteral("Studio PC"));
  // The name shown is only a placeholder, so the field still counts as having no typed text.
  EXPECT_FALSE(view.deviceNameField()->hasText());
  gui_test::saveGrab(&view, QStringLiteral("sync_login_form"));

  QSignalSpy sent(&view, &SyncLoginView::clicked);
  QSignalSpy loggedIn(&view, &SyncLoginView::loggedIn);
  // Taken before the first click, so that an unchanged number afterwards proves that no request
  // reached the service.
  const int before = registerCalls();
  fill(view.userNameField(), QStringLiteral("erin"));
  QTest::mouseClick(view.loginButton(), Qt::LeftButton);
  EXPECT_EQ(sent.count(), 0) << "no password: nothing happens";
  EXPECT_TRUE(view.loginButton()->isEnabled());
  EXPECT_EQ(registerCalls(), before);

  {
    // Has to exist before the click: the failure opens a modal box with its own event loop, which
    // would hold up the test until something closes it.
    gui_test::ModalBoxAnswerer boxes;
    fill(view.passwordField(), QStringLiteral("wrong"));
    QTest::mouseClick(view.loginButton(), Qt::LeftButton);
    EXPECT_EQ(sent.count(), 1);
    // Checked straight after the click, before the event loop runs again, so the reply has not yet
    // unlocked the form.
    EXPECT_FALSE(view.userNameField()->isEnabled());
    ASSERT_TRUE(gui_test::waitUntil([&] { return boxes.count() == 1; }, 30000));
    EXPECT_EQ(boxes.texts().front(), QStringLiteral("Invalid account"));
    // The box is counted while it is still open, so the test waits once more before it goes on to
    // use the form.
    EXPECT_TRUE(gui_test::waitUntil([&] { return view.loginButton()->isEnabled(); }));
  }
  // A failure must not be announced as a login; the count has to be 0 here for the wait for 1
  // below to mean the second attempt.
  EXPECT_EQ(loggedIn.count(), 0);

  // Emptied first, so that nothing of the wrong password is left in the field.
  view.passwordField()->setText(QString());
  fill(view.passwordField(), QStringLiteral("pw"));
  QTest::mouseClick(view.loginButton(), Qt::LeftButton);
  ASSERT_TRUE(gui_test::waitUntil([&] { return loggedIn.count() == 1; }, 30000));
  EXPECT_TRUE(view.userNameField()->isEnabled());
  // No device name was typed, so the stored one was sent.
  EXPECT_EQ(stored(keys::device_id), "Studio PC");
  EXPECT_EQ(stored(keys::account), "erin");
}

// Breaks one condition at a time, then sends a complete form twice: first with a name that exists,
// then with a free one.
TEST_F(SyncAccountFormsTest, CreateAccountActsOnlyOnACompleteForm) {
  // Takes the name "frank" in advance, so the first complete form is refused by the service and
  // not by the form.
  seedAccount("frank", "pw");
  SyncCreateAccountView view;
  view.resize(300, 300);
  ASSERT_TRUE(gui_test::showAndActivate(&view));
  gui_test::saveGrab(&view, QStringLiteral("sync_create_account_form"));
  QSignalSpy sent(&view, &SyncCreateAccountView::clicked);

  fill(view.emailField(), QStringLiteral("frank.example.org"));  // no "@": refused
  fill(view.userNameField(), QStringLiteral("frank"));
  fill(view.passwordField(), QStringLiteral("pw"));
  fill(view.confirmationField(), QStringLiteral("pw"));
  EXPECT_FALSE(view.isComplete());
  QTest::mouseClick(view.createButton(), Qt::LeftButton);
  EXPECT_EQ(sent.count(), 0);

  // The address is now valid and the confirmation wrong, so the mismatch alone keeps the form
  // incomplete.
  view.emailField()->setText(QStringLiteral("frank@example.org"));
  view.confirmationField()->setText(QStringLiteral("px"));
  EXPECT_FALSE(view.isComplete()) << "the confirmation differs";
  view.confirmationField()->setText(QStringLiteral("pw"));
  ASSERT_TRUE(view.isComplete());
  {
    gui_test::ModalBoxAnswerer boxes;
    QTest::mouseClick(view.createButton(), Qt::LeftButton);
    EXPECT_EQ(sent.count(), 1);
    ASSERT_TRUE(gui_test::waitUntil([&] { return boxes.count() == 1; }, 30000));
    // Code 3003 has no text of its own in tellResult(), so it falls to the default case, which
    // puts the number in the message.
    EXPECT_EQ(boxes.texts().front(), QStringLiteral("Server error (3003)")) << "the name exists";
  }

  view.userNameField()->setText(QStringLiteral("grace"));
  {
    gui_test::ModalBoxAnswerer boxes;
    QTest::mouseClick(view.createButton(), Qt::LeftButton);
    // Waits for both the stored account and the unlocked button, as they may come at different
    // moments. Only when the form has handled the response does a box count of 0 prove anything.
    ASSERT_TRUE(gui_test::waitUntil(
        [&] { return stored(keys::account) == "grace" && view.createButton()->isEnabled(); },
        30000));
    EXPECT_EQ(boxes.count(), 0) << "success tells nothing";
  }
}

// Last: the service goes away for the rest of the process.
TEST_F(SyncAccountFormsTest, NoReplyOpensTheConnectionBox) {
  SyncLoginView view;
  ASSERT_TRUE(gui_test::showAndActivate(&view));
  // Stopped before the click, so the request finds nobody to answer and the result is the no-reply
  // code, not a server error.
  service().stop();
  gui_test::ModalBoxAnswerer boxes;
  fill(view.userNameField(), QStringLiteral("erin"));
  fill(view.passwordField(), QStringLiteral("pw"));
  QTest::mouseClick(view.loginButton(), Qt::LeftButton);
  ASSERT_TRUE(gui_test::waitUntil([&] { return boxes.count() == 1; }, 30000));
  EXPECT_EQ(boxes.texts().front(), QStringLiteral("Internet connection failed. Try again later."));
}

}  // namespace
