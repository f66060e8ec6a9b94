// SocialSharingDialog: a small frameless dialog for posting a comment on
// the playing song to Facebook and Twitter through the web service's
// social sharing. Two toggle buttons choose the networks; the line above
// the comment tells what stands in the way of posting (no account logged
// in, no network chosen) or, with Twitter chosen, how many of its 140
// characters are left. Showing it fills in "I'm listening to <title> by
// <artist> on Harmovanta" while a song the service knows plays, and
// selects the comment. Post shares to each chosen network; the first
// answer, whatever it says, closes the dialog.
//
// Nothing in the program opens it yet (the bottom bar's Share does
// nothing).
//
// Threads: GUI thread only; sharing results are handed over from the
// communication workers (toGuiThread) and then signalled.
#ifndef HARMOVANTA_QTDESKTOP_SHARING_SOCIAL_SHARING_DIALOG_H_
#define HARMOVANTA_QTDESKTOP_SHARING_SOCIAL_SHARING_DIALOG_H_

#include <QDialog>
#include <QString>
#include <cstddef>
#include <string>

#include <boost/signals2/connection.hpp>

#include "social/social_sharing.h"

class QLabel;
class QPushButton;
class QShowEvent;
class QTextEdit;

class SocialSharingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SocialSharingDialog(QWidget* parent = nullptr);
  ~SocialSharingDialog() override;

  bool isFacebookSelected() const { return facebook_; }
  bool isTwitterSelected() const { return twitter_; }
  QPushButton* facebookButton() const { return facebookButton_; }
  QPushButton* twitterButton() const { return twitterButton_; }
  QPushButton* postButton() const { return post_; }
  QPushButton* cancelButton() const { return cancel_; }
  QTextEdit* commentField() const { return comment_; }
  QString counterText() const;

 public Q_SLOTS:
  void changeActivenessFacebook();
  void changeActivenessTwitter();
  void updateCommentWidget();
  void post();
  void cancel();
  void processNotification(int result, core2::social_network_type network,
                           core2::social_error_code code, const std::string& message,
                           const std::string& url, std::size_t scrobbleId);

 Q_SIGNALS:
  void notificationRecieved(int result, core2::social_network_type network,
                            core2::social_error_code code, const std::string& message,
                            const std::string& url, std::size_t scrobbleId);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void styleNetworkButton(QPushButton* button, bool selected, const QString& picture,
                          const QString& activePicture);

  bool facebook_ = false;
  bool twitter_ = false;
  QPushButton* facebookButton_;
  QPushButton* twitterButton_;
  QLabel* counter_;
  QTextEdit* comment_;
  QPushButton* post_;
  QPushButton* cancel_;
  QString selectedStyle_;
  QString normalStyle_;
  boost::signals2::scoped_connection results_;
};

#endif  // HARMOVANTA_QTDESKTOP_SHARING_SOCIAL_SHARING_DIALOG_H_
