/*
 * Puts the identify tab together: a navigation bar over a double view that starts with the
 * recorder as current view and the History list as next. A click on a History row and a song
 * reported by the recorder end in the same method, which builds a detail view and places it
 * according to where History stands at that moment.
 */
#include "identify_view.h"

#include <QVBoxLayout>
#include <memory>

#include "double_view.h"
#include "history_song_item.h"
#include "identify_mini_view.h"
#include "list_model.h"
#include "list_view.h"
#include "music_library/collections_manager.h"
#include "navigation_bar.h"
#include "recording_view.h"
#include "theme_manager.h"

Q_DECLARE_METATYPE(core2::recognized_song_metadata)

IdentifyView::IdentifyView(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("identifyView"));
  setStyleSheet(QStringLiteral("QFrame#identifyView {   border: none;   background: %1;}")
                    .arg(ThemeManager::instance()->color(QStringLiteral("evenCell")).name()));
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

  // Done before the history model is made, so the creator for its rows is in place when the list
  // first asks for one.
  registerHistorySongItems();
  navigationBar_ = new NavigationBar(this);
  doubleView_ = new DoubleView(this, navigationBar_);
  history_ = new ListViewForDoubleView(doubleView_, kRowHeight);
  // release() takes the collection out of its smart pointer, so nothing in this constructor
  // deletes it after the hand-over to the model.
  history_->changeModel(
      new ListModel(ListModel::kRecognisedSongKind,
                    core2::collections_manager::instance().recognized_songs(true).release(),
                    ListVariant::kLibrary, -1, history_));
  history_->title = QStringLiteral("History");

  recording_ = new RecordingView(doubleView_);
  recording_->title = QStringLiteral("Sonquira");
  doubleView_->replaceCurrentView(recording_);
  doubleView_->setNextView(history_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(navigationBar_, 0, Qt::AlignTop);
  layout->addWidget(doubleView_);

  // Needed for the song to travel as the argument of a queued signal; the static limits the
  // registration to the first view built.
  static const int registered =
      qRegisterMetaType<core2::recognized_song_metadata>("core2::recognized_song_metadata");
  (void)registered;

  connect(history_, &QAbstractItemView::clicked, this, &IdentifyView::onHistorySongSelected);
  connect(navigationBar_, &NavigationBar::back, doubleView_, &DoubleView::back);
  // The cast picks the overload of home that takes no arguments.
  connect(navigationBar_, &NavigationBar::home, doubleView_,
          static_cast<void (DoubleView::*)()>(&DoubleView::home));
  connect(recording_, &RecordingView::song_recognized, this, &IdentifyView::openIdentifyMiniView);
}

void IdentifyView::onHistorySongSelected(const QModelIndex& index) {
  // The shared pointer keeps the row item alive while its song is copied into the call below. A
  // null item or one of another type fails the cast, and the click does nothing.
  const std::shared_ptr<Item> item = itemAt(index);
  if (auto* song = qobject_cast<HistorySongItem*>(item.get()))
    openIdentifyMiniView(song->recognizedSong());
}

void IdentifyView::openIdentifyMiniView(core2::recognized_song_metadata song) {
  auto* view = new identify_mini_view(doubleView_);
  view->fill(song);
  // With the recorder current and History next, the detail view is pushed behind History. With
  // History already current, it takes the next place instead, so choosing another row does not
  // push a further view.
  if (doubleView_->nextWidget() == history_) {
    doubleView_->pushView(view);
  } else if (doubleView_->currentWidget() == history_) {
    doubleView_->setNextView(view);
  } else {
    // In no other arrangement is the detail view shown.
    delete view;
  }
}
