#include "search_widget.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "gui_hand_over.h"
#include "list_model.h"
#include "music_library/collections_manager.h"
#include "music_player/music_player.h"
#include "painting.h"
#include "search_index_status.h"
#include "song_items.h"
#include "theme_manager.h"

namespace {

void registerSearchMetaTypes() {
  // Both spellings of each template name are registered, with and without the inner spaces, so
  // that a lookup by name finds the type either way. The static initialiser limits this to one run
  // per process.
  static const bool once = [] {
    qRegisterMetaType<boost::shared_ptr<core2::search_result_t>>(
        "boost::shared_ptr< core2::search_result_t >");
    qRegisterMetaType<boost::shared_ptr<core2::search_result_by_type_t>>(
        "boost::shared_ptr< core2::search_result_by_type_t >");
    qRegisterMetaType<boost::shared_ptr<core2::search_result_t>>(
        "boost::shared_ptr<core2::search_result_t>");
    qRegisterMetaType<boost::shared_ptr<core2::search_result_by_type_t>>(
        "boost::shared_ptr<core2::search_result_by_type_t>");
    return true;
  }();
  (void)once;
}

}  // namespace

SearchWidget::SearchWidget(QWidget* parent) : QFrame(parent) {
  ThemeManager* theme = ThemeManager::instance();
  setObjectName(QStringLiteral("searchWidget"));
  setStyleSheet(QStringLiteral("QFrame#searchWidget {   background: transparent;}"));
  setFixedWidth(200);

  lineEdit_ = new QLineEdit(this);
  lineEdit_->setObjectName(QStringLiteral("searchLineEdit"));
  const QColor text = theme->color(QStringLiteral("userText"));
  const QFont font = theme->font(QStringLiteral("userText"));
  // Each arg() fills the lowest marker left, and the final percent sign stays as text: an alpha of
  // 50 ends the colour in "50%)".
  const QString inactive = QStringLiteral("rgba(%1, %2, %3, %4%)")
                               .arg(text.red())
                               .arg(text.green())
                               .arg(text.blue())
                               .arg(theme->lineEditAlphaPercent());
  lineEdit_->setStyleSheet(
      QStringLiteral(
          "QLineEdit#searchLineEdit {   background: transparent;   min-height: 23px;   "
          "max-height: 23px;   border: none;   padding-left: 20px;   padding-right: 20px;}"
          "QLineEdit#searchLineEdit {   color: %1;   font-family: \"%2\";   font-size: %3pt;}"
          "QLineEdit#searchLineEdit:!active {   color: %4;}")
          .arg(text.name(), font.family(), QString::number(font.pointSize()), inactive));

  clearButton_ = new QPushButton(this);
  clearButton_->hide();
  // Without focus of its own, a click on the button leaves the focus in the field, so it does not
  // end the editing.
  clearButton_->setFocusPolicy(Qt::NoFocus);
  clearButton_->setObjectName(QStringLiteral("clearSearch"));
  clearButton_->setToolTip(QStringLiteral("Clear search"));
  const QPixmap clear = theme->pixmap(QStringLiteral("searchfield_clear.png"));
  clearButton_->setStyleSheet(
      QStringLiteral(
          "QPushButton#clearSearch {   border: none;   min-width: %1px;   max-width: %1px;   "
          "min-height: %2px;   max-height: %2px;   background-color: transparent;   "
          "background-image: url(%3);}QPushButton#clearSearch:pressed {   background-image: "
          "url(%4);}QPushButton#clearSearch:disabled {   background-image: url(%5);}")
          .arg(QString::number(clear.width()), QString::number(clear.height()),
               theme->imagePath(QStringLiteral("searchfield_clear.png")),
               theme->imagePath(QStringLiteral("searchfield_clear_pressed.png")),
               theme->imagePath(QStringLiteral("searchfield_clear_disabled.png"))));

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(lineEdit_, 0);
  layout->addWidget(clearButton_, 0, Qt::AlignRight | Qt::AlignVCenter);

  searchTimer_ = new QTimer(this);
  searchTimer_->setSingleShot(true);
  searchTimer_->setInterval(kDebounceMs);

  indexStatus_ = new SearchIndexStatus(this);

  registerSearchMetaTypes();

  connect(clearButton_, &QPushButton::clicked, this, &SearchWidget::clear_search);
  // On Return, QLineEdit emits returnPressed before editingFinished, so the search runs first and
  // the index is closed after it.
  connect(lineEdit_, &QLineEdit::editingFinished, this, &SearchWidget::on_LineEdit_editingFinished);
  connect(lineEdit_, &QLineEdit::textEdited, this, &SearchWidget::on_LineEdit_textEdited);
  connect(lineEdit_, &QLineEdit::returnPressed, this, &SearchWidget::request_search);
  connect(searchTimer_, &QTimer::timeout, this, &SearchWidget::request_search);
  connect(this, &SearchWidget::searchIndexSwapped, this, &SearchWidget::on_searchIndexSwapped);
  connect(indexStatus_, &SearchIndexStatus::indexingChanged, this,
          &SearchWidget::on_indexingChanged);
  indexSwapped_ = core2::collections_manager::instance().connect_search_index_swapped(
      gate_.wrap([this] { handOverToGui([this] { Q_EMIT searchIndexSwapped(); }); }));
}

SearchWidget::~SearchWidget() {
  // Disconnecting a signals2 slot does not wait for a call already running on another thread, so
  // the gate is closed first, while the members still exist.
  gate_.close();
  indexSwapped_.disconnect();
}

void SearchWidget::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  ThemeManager* theme = ThemeManager::instance();
  QPainter painter(this);
  // The line edit is a transparent child painted after its parent, so this background shows
  // through it. Its left padding of 20 pixels keeps the text clear of the icon drawn at x = 7.
  drawHorizontalThreeSlice(&painter, rect(),
                           theme->pixmap(QStringLiteral("searchfield_base_left.png")),
                           theme->pixmap(QStringLiteral("searchfield_base_middle.png")),
                           theme->pixmap(QStringLiteral("searchfield_base_right.png")));
  const QString icon = !isEnabled()            ? QStringLiteral("searchfield_icon_disabled.png")
                       : lineEdit_->hasFocus() ? QStringLiteral("searchfield_icon_active.png")
                                               : QStringLiteral("searchfield_icon.png");
  painter.drawPixmap(7, 5, theme->pixmap(icon));
}

void SearchWidget::on_LineEdit_textEdited(const QString& text) {
  // The list the playback came from is about to change under it.
  const NowPlaying& nowPlaying = NowPlaying::instance();
  const auto* playing =
      qobject_cast<const ListModel*>(nowPlaying.playingModel ? nowPlaying.playingModel() : nullptr);
  // Playback that came from a list outside search mode keeps its source.
  if (playing != nullptr && playing->isSearchMode())
    core2::music_player::instance().discard_regular_source();
  clearButton_->setVisible(!text.isEmpty());
  // Each key moves the deadline: keys at 0, 100 and 200 ms give one search, at about 440 ms.
  searchTimer_->stop();
  searchTimer_->start();
}

void SearchWidget::request_search() {
  // Return or the clear button may come before the timer fires; left running, it would repeat the
  // same search.
  searchTimer_->stop();
  // The wait belonged to the previous search. Kept, it would make a later index swap rerun a
  // search that has since succeeded or been emptied.
  awaitsIndex_ = false;
  const QString text = lineEdit_->text();
  searchActive_ = !text.isEmpty();
  updateNotice();
  if (text.isEmpty()) {
    // Null pointers mean that no search is active, unlike empty containers, which mean a search
    // without hits.
    Q_EMIT search_executed(boost::shared_ptr<core2::search_result_t>(),
                           boost::shared_ptr<core2::search_result_by_type_t>());
    return;
  }
  const std::string query = text.toUtf8().toStdString();
  boost::shared_ptr<core2::search_result_t> hits(new core2::search_result_t);
  boost::shared_ptr<core2::search_result_by_type_t> byKind(new core2::search_result_by_type_t);
  core2::collections_manager& library = core2::collections_manager::instance();
  // Unlimited, so that every category counts all of its hits; the best
  // hits come first, and the Everything list keeps the first kHitLimit.
  int result = library.search(query, *hits, *byKind, kKindMask);
  // A negative result means the index could not be searched, often just because it is closed, so
  // it is opened and the search tried once more. Zero hits count as success.
  if (result < 0) {
    library.open_search_index();
    hits->clear();
    byKind->clear();
    result = library.search(query, *hits, *byKind, kKindMask);
    if (result < 0) {
      // No usable index yet: the search runs again once a build swaps one in.
      library.close_search_index();
      // Listeners keep what the last broadcast gave them until the rerun.
      awaitsIndex_ = true;
      return;
    }
  }
  // Only the flat list is cut: if 60 songs, artists, albums and genres each match, its 240 hits
  // become 47, while byKind keeps 60 of each.
  if (hits->size() > static_cast<std::size_t>(kHitLimit)) hits->resize(kHitLimit);
  library.mark_hidden_search_results(*hits, (*byKind)[core2::search_kind_song]);
  Q_EMIT search_executed(hits, byKind);
}

void SearchWidget::on_searchIndexSwapped() {
  // While the build is seen running, its end runs the search again.
  if (!awaitsIndex_ || indexStatus_->indexing()) return;
  searchAgain();
}

void SearchWidget::on_indexingChanged(bool indexing) {
  // Read before updateNotice(), which resets the flag when a build ends. The status object has
  // already stored its new value when it emits, so indexing() agrees with the argument here.
  const bool wasShown = noticeShown_;
  updateNotice();
  // The hits shown (or awaited) were found while the index was incomplete.
  if (!indexing && wasShown) searchAgain();
}

void SearchWidget::searchAgain() {
  // Searches the text now in the field, which may be newer than the one last searched, and cancels
  // a pending debounce.
  request_search();
  // Typed and left: the index is not kept open for the next key.
  if (!lineEdit_->hasFocus()) core2::collections_manager::instance().close_search_index();
}

void SearchWidget::updateNotice() {
  // Depends on two inputs, so it is called wherever either changes: in request_search() and in
  // on_indexingChanged(). Further searches during the same build emit nothing, as the state stays
  // true.
  const bool shown = searchActive_ && indexStatus_->indexing();
  if (shown == noticeShown_) return;
  noticeShown_ = shown;
  Q_EMIT indexingNoticeChanged(shown);
}

void SearchWidget::on_LineEdit_editingFinished() {
  // Comes on Return as well as on loss of focus. The next search then fails at first and reopens
  // the index itself.
  core2::collections_manager::instance().close_search_index();
}

void SearchWidget::clear_search() {
  if (lineEdit_->text().isEmpty()) return;
  // clear() emits textChanged but not textEdited, so the keystroke handler does not run; the
  // button is hidden and the search ended here, without the delay.
  lineEdit_->clear();
  clearButton_->hide();
  request_search();
}
