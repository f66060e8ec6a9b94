/*
 * Builds the sharing dialog in code and runs it from two flags, one for each network. A click on a
 * network button flips its flag, restyles the button and calls updateCommentWidget, which derives
 * both the counter line and the state of Post from the login, the flags and the comment's length.
 * Showing the dialog may fill in the comment; post then hands it with the current song's data to
 * the core for each chosen network. Answers come back through results_, cross to the GUI thread
 * and are re-emitted as a signal, whose slot accepts the dialog.
 */
#include "social_sharing_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "gui_completion.h"
#include "music_player/music_player.h"
#include "preferences.h"
#include "theme_manager.h"

namespace {

// Compared with QString::length(), which counts UTF-16 units: an emoji outside the basic plane
// takes two of the 140.
constexpr int kTwitterLimit = 140;
const char kTextColor[] = "rgba(0, 20, 30, 230)";
const char kSelectionColor[] = "rgb(199, 208, 219)";
const char kScrollHandleColor[] = "rgba(0, 20, 30, 90)";

// The size is passed along, so the conversion does not depend on a terminating zero, and an empty
// string gives an empty QString.
QString utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The font is written into the style sheet in points. QFont::pointSize() is -1 for a font sized in
// pixels, so `fontKey` must name one sized in points. The parent owns the label.
QLabel* textLabel(const QString& text, const QString& fontKey, QWidget* parent) {
  const QFont font = ThemeManager::instance()->font(fontKey);
  QLabel* label = new QLabel(text, parent);
  label->setStyleSheet(
      QStringLiteral("QLabel {   color: %1;   font-family: %2;   font-size: %3pt;}")
          .arg(QLatin1String(kTextColor), font.family())
          .arg(font.pointSize()));
  return label;
}

// One arg() call fills both places of %1, and the next both of %2, so minimum and maximum agree
// and the button's size is fixed. The path goes in last, so a percent sign in it is not taken for
// a place still to be filled.
QString networkButtonStyle(const QSize& size, const QString& background) {
  return QStringLiteral(
             "QPushButton {   border: none;   min-width: %1;   max-width: %1;   min-height: %2;   "
             "max-height: %2;   background-image: url(%3);   background-repeat: no-repeat;   "
             "background-color: transparent;}")
      .arg(size.width())
      .arg(size.height())
      .arg(background);
}

// A caption on a face picture. The caption takes the form buttons' font,
// which fits the face's height; a disabled button shows `disabledPicture`.
QPushButton* faceButton(const QString& text, const QString& picture, const QString& pressed,
                        const QString& disabledPicture, const QString& padding, QWidget* parent) {
  ThemeManager* themes = ThemeManager::instance();
  const QPixmap face = themes->pixmap(picture);
  QPushButton* button = new QPushButton(text, parent);
  button->setFont(themes->font(QStringLiteral("formButton")));
  // The two numbers fill %1 and %2; the five strings then fill %3 to %7 in a single pass, in the
  // order picture, padding, colour, pressed, disabled. Keep that order when changing the sheet.
  button->setStyleSheet(
      QStringLiteral(
          "QPushButton {   border: none;   width: %1px;   height: %2px;   border: none;   "
          "background-color: transparent;   image: url(%3);   padding: %4;   color: "
          "%5;}QPushButton:pressed {   image: url(%6);}QPushButton:disabled {   "
          "color: grey;   image: url(%7);}")
          .arg(face.width())
          .arg(face.height())
          .arg(themes->imagePath(picture), padding, QLatin1String(kTextColor),
               themes->imagePath(pressed), themes->imagePath(disabledPicture)));
  return button;
}

}  // namespace

// The order matters: the two network styles and the widgets must exist before styleNetworkButton
// and updateCommentWidget use them near the end, and the signals are connected after that first
// state is set. Widgets and layouts end up owned by the dialog through their parents, so the
// destructor deletes none of them.
SocialSharingDialog::SocialSharingDialog(QWidget* parent) : QDialog(parent) {
  ThemeManager* themes = ThemeManager::instance();
  setObjectName(QStringLiteral("SocialSharingDialog"));

  // The networks, one row each.
  const QString bigLabel = QStringLiteral("bigLabel");
  QLabel* facebookLabel = textLabel(QStringLiteral("Facebook"), bigLabel, this);
  QLabel* twitterLabel = textLabel(QStringLiteral("Twitter"), bigLabel, this);
  facebookButton_ = new QPushButton(this);
  twitterButton_ = new QPushButton(this);
  // The Facebook picture's size serves for both buttons, so the two rows match.
  const QSize iconSize = themes->pixmap(QStringLiteral("share_sheet_facebook.png")).size();
  QVBoxLayout* networks = new QVBoxLayout;
  networks->setContentsMargins(0, 0, 0, 0);
  networks->setSpacing(0);
  for (const auto& row : {std::make_pair(facebookLabel, facebookButton_),
                          std::make_pair(twitterLabel, twitterButton_)}) {
    // The same width for both captions makes the buttons start in one column.
    row.first->setFixedWidth(80);
    row.first->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row.second->setIconSize(iconSize);
    QHBoxLayout* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(row.first);
    line->addWidget(row.second);
    networks->addLayout(line);
  }
  // Both styles take the pressed picture's size, so toggling a network does not shift the layout.
  const QSize pressedSize =
      themes->pixmap(QStringLiteral("share_sheet_network_button_pressed.png")).size();
  selectedStyle_ = networkButtonStyle(
      pressedSize, themes->imagePath(QStringLiteral("share_sheet_network_button_pressed.png")));
  normalStyle_ = networkButtonStyle(
      pressedSize, themes->imagePath(QStringLiteral("share_sheet_network_button.png")));

  // The comment on its card, with the counter above and the buttons below.
  QWidget* card = new QWidget(this);
  // The style sheet below selects by this name. Without the selector the card's picture and fixed
  // size would also reach the label, the text field and the buttons inside it.
  card->setObjectName(QStringLiteral("CommentWidget"));
  const QString cardPicture = QStringLiteral("share_sheet_comment_field.png");
  const QSize cardSize = themes->pixmap(cardPicture).size();
  card->setStyleSheet(QStringLiteral("QWidget#CommentWidget {   border: none;   background-image: "
                                     "url(%1);   background-repeat: no-repeat;   "
                                     "background-color: transparent;   min-width: %2;   "
                                     "max-width: %2;   min-height: %3;   max-height: %3;}")
                          .arg(themes->imagePath(cardPicture))
                          .arg(cardSize.width())
                          .arg(cardSize.height()));
  counter_ = textLabel(QString(), QStringLiteral("smallLabel"), card);
  // The fixed height keeps the comment field in place when the line is emptied, as happens with
  // Facebook alone.
  counter_->setFixedHeight(25);
  counter_->setAlignment(Qt::AlignCenter);
  comment_ = new QTextEdit(card);
  comment_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A comment longer than the card holds (Facebook has no limit) gets a
  // slim scroll bar inside the card's padding rather than running out of
  // sight.
  comment_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  const QFont commentFont = themes->font(bigLabel);
  // Each arg() fills the lowest places still open, so the calls must follow the numbering: the
  // padding becomes 0, 12, 8 and 12 px for top, right, bottom and left (%5 to %8), and %9 is the
  // scroll handle's colour. Selected text keeps the normal text colour because %1 is used twice.
  comment_->setStyleSheet(
      QStringLiteral(
          "QTextEdit {   color: %1;   selection-color: %1;   selection-background-color: "
          "%2;   font-family: %3;   font-size: %4pt;   border: none;   "
          "background-color: transparent;   padding: %5px %6px %7px %8px;}"
          "QScrollBar:vertical {   width: 6px;   margin: 2px 3px 2px 0px;   border: none;   "
          "background: transparent;}QScrollBar::handle:vertical {   min-height: 20px;   "
          "border-radius: 1px;   background: %9;}QScrollBar::add-line:vertical, "
          "QScrollBar::sub-line:vertical {   height: 0px;}QScrollBar::add-page:vertical, "
          "QScrollBar::sub-page:vertical {   background: none;}")
          .arg(QLatin1String(kTextColor), QLatin1String(kSelectionColor), commentFont.family())
          .arg(commentFont.pointSize())
          .arg(0)
          .arg(12)
          .arg(8)
          .arg(12)
          .arg(QLatin1String(kScrollHandleColor)));
  const QString cancelFace = QStringLiteral("share_sheet_button_cancel.png");
  cancel_ = faceButton(QStringLiteral("Cancel"), cancelFace,
                       QStringLiteral("share_sheet_button_cancel_pressed.png"), cancelFace,
                       QStringLiteral("1px 0px 2px 1px"), card);
  // Post without a network or over the limit: the plain face, so that only
  // a usable Post shows the accent colour.
  post_ = faceButton(QStringLiteral("Post"), QStringLiteral("share_sheet_post_button.png"),
                     QStringLiteral("share_sheet_post_button_pressed.png"), cancelFace,
                     QStringLiteral("1px 1px 2px 0px"), card);
  // Created without a parent; cardLayout takes ownership when it is added below.
  QHBoxLayout* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(0);
  buttons->addWidget(cancel_);
  buttons->addWidget(post_);
  QVBoxLayout* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  cardLayout->setSpacing(0);
  cardLayout->addWidget(counter_);
  cardLayout->addWidget(comment_);
  cardLayout->addLayout(buttons);

  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->setContentsMargins(20, 20, 15, 20);
  layout->setSpacing(0);
  layout->addLayout(networks);
  layout->addSpacing(25);
  layout->addWidget(card);

  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setMinimumSize(465, 170);
  // A frameless window has no edge of its own, so the sheet draws one on the left, right and
  // bottom and leaves the top open. The object name keeps this from child widgets.
  setStyleSheet(QStringLiteral("QDialog#SocialSharingDialog {   border-style: solid;   "
                               "border-color: gray;   border-width: 0px 1px 1px 1px;   "
                               "background-color: %1;}")
                    .arg(themes->color(QStringLiteral("selectedCell")).name()));

  // Both flags start out false, so the buttons are first drawn unselected to match.
  styleNetworkButton(facebookButton_, false, QStringLiteral("share_sheet_facebook.png"),
                     QStringLiteral("share_sheet_facebook_active.png"));
  styleNetworkButton(twitterButton_, false, QStringLiteral("share_sheet_twitter.png"),
                     QStringLiteral("share_sheet_twitter_active.png"));
  updateCommentWidget();

  connect(facebookButton_, &QPushButton::clicked, this,
          &SocialSharingDialog::changeActivenessFacebook);
  connect(twitterButton_, &QPushButton::clicked, this,
          &SocialSharingDialog::changeActivenessTwitter);
  connect(cancel_, &QPushButton::clicked, this, &SocialSharingDialog::cancel);
  connect(post_, &QPushButton::clicked, this, &SocialSharingDialog::post);
  connect(this, &SocialSharingDialog::notificationRecieved, this,
          &SocialSharingDialog::processNotification);
  // The account may change while the dialog is open; the counter and Post then follow at once.
  connect(Preferences::instance(), &Preferences::loggedIn, this,
          &SocialSharingDialog::updateCommentWidget);
  connect(Preferences::instance(), &Preferences::loggedOut, this,
          &SocialSharingDialog::updateCommentWidget);
  // Results come on a communication worker: they are handed to the GUI
  // thread, and dropped if the dialog is gone by then.
  results_ = core2::social_sharing::instance().signal().connect(
      toGuiThread<int, core2::social_network_type, core2::social_error_code, std::string&,
                  std::string&, std::size_t>(
          this,
          [this](int result, core2::social_network_type network, core2::social_error_code code,
                 const std::string& message, const std::string& url, std::size_t scrobbleId) {
            // This already runs on the GUI thread, so the signal calls processNotification
            // directly, before the emit returns. The string references need to last no longer than
            // that.
            Q_EMIT notificationRecieved(result, network, code, message, url, scrobbleId);
          }));
}

// Ends the subscription while the dialog's members are still whole. A result already queued for
// the GUI thread is dropped by toGuiThread.
SocialSharingDialog::~SocialSharingDialog() { results_.disconnect(); }

QString SocialSharingDialog::counterText() const { return counter_->text(); }

// Draws the state it is told and stores nothing; callers change their flag first and pass it in.
void SocialSharingDialog::styleNetworkButton(QPushButton* button, bool selected,
                                             const QString& picture, const QString& activePicture) {
  button->setIcon(QIcon(ThemeManager::instance()->pixmap(selected ? activePicture : picture)));
  button->setStyleSheet(selected ? selectedStyle_ : normalStyle_);
}

// No connection to the text is needed here, since Facebook sets no limit on length.
void SocialSharingDialog::changeActivenessFacebook() {
  facebook_ = !facebook_;
  styleNetworkButton(facebookButton_, facebook_, QStringLiteral("share_sheet_facebook.png"),
                     QStringLiteral("share_sheet_facebook_active.png"));
  updateCommentWidget();
}

void SocialSharingDialog::changeActivenessTwitter() {
  twitter_ = !twitter_;
  styleNetworkButton(twitterButton_, twitter_, QStringLiteral("share_sheet_twitter.png"),
                     QStringLiteral("share_sheet_twitter_active.png"));
  updateCommentWidget();
  // The count depends on the typed text just while Twitter is chosen. The call above has already
  // counted what is in the field, so the connection serves later edits. Disconnecting names this
  // one signal and slot, leaving the login connections to the same slot in place.
  if (twitter_) {
    connect(comment_, &QTextEdit::textChanged, this, &SocialSharingDialog::updateCommentWidget,
            Qt::UniqueConnection);
  } else {
    disconnect(comment_, &QTextEdit::textChanged, this, &SocialSharingDialog::updateCommentWidget);
  }
}

// The first matching case wins, so the order is the rule: a missing login outranks everything, and
// Twitter comes before Facebook because one comment goes to both and the limit must hold for it.
void SocialSharingDialog::updateCommentWidget() {
  if (!Preferences::instance()->isLoggedIn()) {
    counter_->setText(QStringLiteral("Log in Harmovanta account to post"));
    post_->setEnabled(false);
  } else if (twitter_) {
    // 140 characters leave 0 and Post stays enabled; 141 leave -1, which is shown as it is and
    // disables Post.
    const int remaining = kTwitterLimit - comment_->toPlainText().length();
    counter_->setText(QString::number(remaining) + QStringLiteral(" characters remaining"));
    post_->setEnabled(remaining >= 0);
  } else if (facebook_) {
    counter_->setText(QString());
    post_->setEnabled(true);
  } else {
    counter_->setText(QStringLiteral("You must select network before you can post"));
    post_->setEnabled(false);
  }
}

void SocialSharingDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  core2::music_player& player = core2::music_player::instance();
  // A local copy, so the title and artist used below belong to one song even if the player moves
  // on.
  const core2::song_metadata song = player.current_song();
  // With no song, a song without a server id or a paused player, the comment stays as it was.
  // Otherwise it is replaced at each showing, including words typed earlier.
  if (song.id != 0 && !song.server_id.empty() && player.is_playing()) {
    // With Twitter chosen, setting the text emits textChanged, which brings the counter up to
    // date.
    comment_->setPlainText(QStringLiteral("I'm listening to ") + utf8(song.title) +
                           QStringLiteral(" by ") + utf8(song.artist_name) +
                           QStringLiteral(" on Harmovanta"));
    comment_->setFocus();
  }
  // Selects the whole text, filled in or not, so that typing replaces it. textCursor() returns a
  // copy, so the selection takes effect when it is set back.
  QTextCursor cursor = comment_->textCursor();
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  comment_->setTextCursor(cursor);
}

// Relies on Post being disabled when posting is not allowed: neither the login nor the length is
// checked again here. The song is fetched anew at the click. The dialog stays open until an answer
// arrives.
void SocialSharingDialog::post() {
  const core2::song_metadata song = core2::music_player::instance().current_song();
  const std::string comment = comment_->toPlainText().toUtf8().toStdString();
  core2::social_sharing& sharing = core2::social_sharing::instance();
  if (facebook_)
    sharing.share_facebook(comment, song.album_name, song.artist_name, song.title, song.server_id,
                           false);
  if (twitter_)
    sharing.share_twitter(comment, song.album_name, song.artist_name, song.title, song.server_id,
                          false);
}

// Posts already handed to the core are not withdrawn.
void SocialSharingDialog::cancel() { reject(); }

// The arguments are ignored, so an error closes the dialog as Accepted just as a success does.
// With both networks chosen, the second answer finds it already hidden.
void SocialSharingDialog::processNotification(int, core2::social_network_type,
                                              core2::social_error_code, const std::string&,
                                              const std::string&, std::size_t) {
  accept();
}
