/*
 * Switches one frame between a picture page and a waiting page. Both sit in the same layout and
 * exactly one is meant to be visible: the step methods go through showPage(), which hides the
 * waiting page, and showConnecting() does the reverse. The colours are read from the theme once,
 * at construction.
 */
#include "sync_welcome_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "account/account_manager.h"
#include "sync_connecting_view.h"
#include "theme_manager.h"

SyncWelcomeView::SyncWelcomeView(QWidget* parent) : QFrame(parent) {
  ThemeManager* themes = ThemeManager::instance();
  setObjectName(QStringLiteral("syncWelcomeView"));
  // The object-name selector keeps the background on this frame, so child widgets do not inherit
  // it.
  setStyleSheet(QStringLiteral("QFrame#syncWelcomeView {   background: %1;}")
                    .arg(themes->color(QStringLiteral("lightBackground")).name()));

  page_ = new QWidget(this);
  pictureLabel_ = new QLabel(page_);
  title_ = new QLabel(page_);
  subtitle_ = new QLabel(page_);
  const QString labelSheet = QStringLiteral("QLabel {   color: %1;}")
                                 .arg(themes->color(QStringLiteral("smallLabel")).name());
  title_->setStyleSheet(labelSheet);
  subtitle_->setStyleSheet(labelSheet);
  QVBoxLayout* pageLayout = new QVBoxLayout(page_);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  // The three stay together in the middle of the page.
  pageLayout->addStretch();
  pageLayout->addWidget(pictureLabel_, 0, Qt::AlignCenter);
  pageLayout->addSpacing(10);
  pageLayout->addWidget(title_, 0, Qt::AlignCenter);
  pageLayout->addWidget(subtitle_, 0, Qt::AlignCenter);
  pageLayout->addStretch();

  connecting_ = new SyncConnectingView(this);
  // Hidden explicitly, so that showing the parent later does not bring it up beside the page.
  connecting_->hide();
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(page_);
  layout->addWidget(connecting_);

  // Comes last, since showPage() uses the labels and the waiting page created above.
  showCreateAccount();
}

QString SyncWelcomeView::pageTitle() const { return title_->text(); }

QString SyncWelcomeView::pageSubtitle() const { return subtitle_->text(); }

void SyncWelcomeView::showPage(const QString& picture, const QString& title,
                               const QString& subtitle) {
  // One page is hidden before the other is shown, so the two never share the layout's space.
  connecting_->hide();
  page_->show();
  // The name is kept beside the pixmap because a QPixmap cannot tell which file it came from;
  // pictureName() returns it.
  picture_ = picture;
  pictureLabel_->setPixmap(ThemeManager::instance()->pixmap(picture));
  title_->setText(title);
  subtitle_->setText(subtitle);
}

void SyncWelcomeView::showConnecting(int purpose) {
  // The purpose is set while the waiting page may still be hidden, so it appears with the right
  // explanation.
  connecting_->setPurpose(purpose);
  page_->hide();
  connecting_->show();
}

void SyncWelcomeView::showCreateAccount() {
  showPage(QStringLiteral("sync_add_user.png"), QStringLiteral("Create your account"),
           QStringLiteral("Create your account to enable Ubiquorra"));
}

void SyncWelcomeView::showLoggedIn() {
  // The name is read at each call, so the page shows the account as it is at that moment; a later
  // change needs another call.
  const std::string account = core2::account_manager::instance().account_name();
  showPage(QStringLiteral("sync_logged_in.png"), QStringLiteral("Logged in"),
           QStringLiteral("Account: ") +
               QString::fromUtf8(account.data(), static_cast<int>(account.size())));
}

void SyncWelcomeView::showUsernameTaken() {
  showPage(QStringLiteral("sync_username_taken.png"), QStringLiteral("Username taken"),
           QStringLiteral("Change the user name"));
}

void SyncWelcomeView::showLogin() {
  showPage(QStringLiteral("sync_login.png"), QStringLiteral("Login"),
           QStringLiteral("Enter user name and password"));
}

void SyncWelcomeView::showConnectionError() {
  showPage(QStringLiteral("sync_connection_error.png"), QStringLiteral("Connection error"),
           QStringLiteral("Cannot connect to server"));
}

void SyncWelcomeView::showBadLogin() {
  // Shares its picture with showUsernameTaken(), so pictureName() alone cannot tell these two
  // steps apart; the title can.
  showPage(QStringLiteral("sync_username_taken.png"), QStringLiteral("Bad login"),
           QStringLiteral("Wrong user name and/or password"));
}
