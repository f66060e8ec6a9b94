/*
 * Holds the three account forms in one dialog and keeps one of them unhidden, in step with
 * loggedIn_. The forms' success signals lead to onLogIn() and onLogOut(), while a notice from the
 * service takes a queued route to onSignedOut(). Each of these updates the flag and the form
 * before announcing the change, so receivers find isLoggedIn() already right.
 */
#include "preferences.h"

#include <QVBoxLayout>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "gui_hand_over.h"
#include "json_rpc/signed_out_notice.h"
#include "login_view.h"
#include "logout_view.h"
#include "register_view.h"
#include "theme_manager.h"
#include "window_placement.h"

Preferences::Preferences() : QDialog(nullptr, Qt::Dialog) {
  setObjectName(QStringLiteral("Preferences"));
  setStyleSheet(QStringLiteral("QWidget#Preferences { background-origin: border; background: %1; }")
                    .arg(ThemeManager::instance()->color(QStringLiteral("darkBackground")).name()));
  setWindowTitle(QStringLiteral("Account"));
  setMinimumWidth(300);
  setModal(false);

  login_ = new LoginView(this);
  register_ = new RegisterView(this);
  logout_ = new LogoutView(this);
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(login_, 0, Qt::AlignCenter);
  layout->addWidget(register_, 0, Qt::AlignCenter);
  layout->addWidget(logout_, 0, Qt::AlignCenter);

  connect(login_, &LoginView::loggedIn, this, &Preferences::onLogIn);
  connect(login_, &LoginView::showRegister, this, &Preferences::displayRegister);
  connect(register_, &RegisterView::loggedIn, this, &Preferences::onLogIn);
  connect(register_, &RegisterView::showLogIn, this, &Preferences::displayLogIn);
  connect(logout_, &LogoutView::loggedOut, this, &Preferences::onLogOut);
  // Queued explicitly, so onSignedOut() runs later from the event loop and never inside the
  // notice's own call.
  connect(this, &Preferences::signedOutByService, this, &Preferences::onSignedOut,
          Qt::QueuedConnection);
  signedOut_ = core2::signed_out_notice::connect(gate_.wrap(
      [this](const std::string&) { handOverToGui([&] { Q_EMIT signedOutByService(); }); }));

  showCurrentView();
  hide();
}

Preferences::~Preferences() {
  // Disconnecting a signals2 slot does not wait for a call already running on another thread, so
  // the gate around the handler is closed first.
  gate_.close();
  signedOut_.disconnect();
}

Preferences* Preferences::instance() {
  static Preferences* panel = new Preferences;
  return panel;
}

void Preferences::showCurrentView() {
  loggedIn_ = core2::settings_store::instance().get_bool(core2::settings_keys::is_logged_account);
  loggedIn_ ? displayLogOut() : displayLogIn();
}

void Preferences::showAccountView() {
  show();
  raise();
  activateWindow();
}

void Preferences::showOver(QWidget* window) {
  if (!isVisible() && window != nullptr) {
    window = window->window();
    // Its size as it will show: with the style sheets applied.
    ensurePolished();
    if (!testAttribute(Qt::WA_Resized)) adjustSize();
    // The frame's size once the panel has been shown (before, the window
    // system has not told its frame yet).
    const QSize frame = frameGeometry().size().expandedTo(size());
    // For a top-level window move() places the corner of the frame, not of the contents, so the
    // frame's size is what counts here.
    move(placedInto(frame, window->frameGeometry().center(), availableArea(window)).topLeft());
  }
  showAccountView();
}

void Preferences::displayLogIn() {
  logout_->hide();
  register_->hide();
  login_->resetForm();
  login_->show();
}

void Preferences::displayRegister() {
  login_->hide();
  logout_->hide();
  register_->resetForm();
  register_->show();
}

// The reset also makes the form read the account name again, so after a log-in the title names the
// new account.
void Preferences::displayLogOut() {
  login_->hide();
  register_->hide();
  logout_->resetForm();
  logout_->show();
}

// Hiding comes first, so the user does not see the forms change places.
void Preferences::onLogIn() {
  hide();
  loggedIn_ = true;
  displayLogOut();
  Q_EMIT loggedIn();
}

void Preferences::onLogOut() {
  hide();
  loggedIn_ = false;
  displayLogIn();
  Q_EMIT loggedOut();
}

// Unlike onLogOut(), this leaves an open panel open. The check lets a repeated notice pass without
// a second loggedOut().
void Preferences::onSignedOut() {
  if (!loggedIn_) return;
  loggedIn_ = false;
  displayLogIn();
  Q_EMIT loggedOut();
}
