// SyncWelcomeView: the picture page of the sync tab's account flow: for
// each step a theme picture, a title and a subtitle (create your account,
// logged in, user name taken, log in, connection error, bad login), or in
// their place the waiting page (SyncConnectingView).
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_WELCOME_VIEW_H_
#define HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_WELCOME_VIEW_H_

#include <QFrame>
#include <QString>

#include "view_base.h"

class QLabel;
class SyncConnectingView;

class SyncWelcomeView : public QFrame, public view_base {
  Q_OBJECT

 public:
  explicit SyncWelcomeView(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }

  QWidget* page() const { return page_; }
  SyncConnectingView* connectingView() const { return connecting_; }
  QString pageTitle() const;
  QString pageSubtitle() const;
  // The theme picture the page shows (its file name).
  const QString& pictureName() const { return picture_; }

 public Q_SLOTS:
  void showConnecting(int purpose);
  void showCreateAccount();
  void showLoggedIn();
  void showUsernameTaken();
  void showLogin();
  void showConnectionError();
  void showBadLogin();

 private:
  void showPage(const QString& picture, const QString& title, const QString& subtitle);

  QWidget* page_;
  QLabel* pictureLabel_;
  QLabel* title_;
  QLabel* subtitle_;
  SyncConnectingView* connecting_;
  QString picture_;
};

#endif  // HARMOVANTA_QTDESKTOP_SYNCACCOUNT_SYNC_WELCOME_VIEW_H_
