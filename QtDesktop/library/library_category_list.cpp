/*
 * Shows the library's categories as painted rows and reports the chosen one by signal. Mouse,
 * keyboard and mode changes all go through select(), which marks one entry, emits its signal and
 * asks for a repaint. The Everything entry takes part only in search mode, so painted rows and
 * entry indexes differ by one outside it. The other entries read their counts from the
 * LibraryView's models when asked, while the Everything count is set from outside.
 */
#include "library_category_list.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>

#include "library_view.h"
#include "list_model.h"
#include "theme_manager.h"

LibraryCategoryItem::LibraryCategoryItem(QObject* parent, const QString& title_,
                                         const QString& iconName, const QString& selectedName,
                                         const QString& info)
    : QObject(parent), title(title_), infoText(info) {
  ThemeManager* theme = ThemeManager::instance();
  icon = theme->pixmap(iconName);
  selectedIcon = theme->pixmap(selectedName);
}

// A missing model counts as 0. The noun is plural except for exactly one: "0 songs found", "1 song
// found", "2 songs found".
QString CustomFilterItem::countInfo(const QString& noun, const QAbstractItemModel* model) {
  const int count = model != nullptr ? model->rowCount(QModelIndex()) : 0;
  return QStringLiteral("%1 %2%3 found")
      .arg(count)
      .arg(noun, count == 1 ? QString() : QStringLiteral("s"));
}

QString SongsFilterItem::info() const {
  return countInfo(QStringLiteral("song"), libraryView ? libraryView->songsModel() : nullptr);
}
QString ArtistsFilterItem::info() const {
  return countInfo(QStringLiteral("artist"), libraryView ? libraryView->artistsModel() : nullptr);
}
QString AlbumsFilterItem::info() const {
  return countInfo(QStringLiteral("album"), libraryView ? libraryView->albumsModel() : nullptr);
}
QString GenresFilterItem::info() const {
  return countInfo(QStringLiteral("genre"), libraryView ? libraryView->genresModel() : nullptr);
}

LibraryCategoryList::LibraryCategoryList(QWidget* parent) : QFrame(parent) {
  // The LibraryView is expected as the parent's parent. If it is not there, view stays null and
  // the filter entries report 0 found.
  LibraryView* view =
      qobject_cast<LibraryView*>(parent != nullptr ? parent->parentWidget() : nullptr);
  setObjectName(QStringLiteral("searchFilter"));
  setStyleSheet(
      QStringLiteral("QFrame#searchFilter {   border: none;   background-color: transparent;}"));
  setFocusPolicy(Qt::WheelFocus);
  // The order is fixed: select() maps 0 to Everything, 1 to Artists, 2 to Albums, 3 to Songs and 4
  // to Genres, and the click and key handlers count on the same numbers.
  entries_ << new LibraryCategoryItem(this, QStringLiteral("Everything"),
                                      QStringLiteral("search_filter_everything.png"),
                                      QStringLiteral("search_filter_everything_selected.png"),
                                      QStringLiteral("0 items"))
           << new ArtistsFilterItem(this, view, QStringLiteral("Artists"),
                                    QStringLiteral("search_filter_artist.png"),
                                    QStringLiteral("search_filter_artist_selected.png"))
           << new AlbumsFilterItem(this, view, QStringLiteral("Albums"),
                                   QStringLiteral("search_filter_album.png"),
                                   QStringLiteral("search_filter_album_selected.png"))
           << new SongsFilterItem(this, view, QStringLiteral("Songs"),
                                  QStringLiteral("search_filter_song.png"),
                                  QStringLiteral("search_filter_song_selected.png"))
           << new GenresFilterItem(this, view, QStringLiteral("Genres"),
                                   QStringLiteral("search_filter_genre.png"),
                                   QStringLiteral("search_filter_genre_selected.png"));
  // No outside receiver can be connected yet during construction, so the signal goes unheard and
  // this call only marks the entry.
  select(lastClicked_);
  setFixedHeight(4 * kRowHeight);
}

unsigned LibraryCategoryList::selectedIndex() const {
  for (int i = 0; i < entries_.size(); ++i) {
    if (entries_[i]->selected) return static_cast<unsigned>(i);
  }
  return kNone;
}

// Ignores an index past Genres, and Everything outside search mode, leaving the selection as it
// was. The marks change before the signal goes out, so a slot that calls selectedIndex() gets the
// new index. Selecting the current entry again still emits. lastClicked_ is left to the callers.
void LibraryCategoryList::select(unsigned index) {
  if (index > 4 || (index == 0 && !searchMode_)) return;
  for (int i = 0; i < entries_.size(); ++i)
    entries_[i]->selected = static_cast<unsigned>(i) == index;
  switch (index) {
    case 0:
      Q_EMIT everythingSelected();
      break;
    case 1:
      Q_EMIT artistsSelected();
      break;
    case 2:
      Q_EMIT albumsSelected();
      break;
    case 3:
      Q_EMIT songsSelected();
      break;
    default:
      Q_EMIT genresSelected();
      break;
  }
  update();
}

void LibraryCategoryList::setSearchMode(bool on) {
  // The flag has to be set first, since select(0) is ignored while it is off. Leaving search mode
  // selects lastClicked_ again: with Albums (2) clicked before the search and nothing clicked
  // during it, the selection goes from 2 to 0 and back to 2.
  searchMode_ = on;
  if (on) {
    select(0);
    setFixedHeight(5 * kRowHeight);
  } else {
    select(lastClicked_);
    setFixedHeight(4 * kRowHeight);
  }
}

void LibraryCategoryList::setEverythingCount(int count) {
  entries_[0]->infoText =
      count == 1 ? QStringLiteral("1 Item") : QString::number(count) + QStringLiteral(" Items");
  update();
}

void LibraryCategoryList::selectDefault() {
  // Also overwrites the remembered click, so a later return from search mode does not bring back
  // an older choice.
  lastClicked_ = searchMode_ ? 0 : 1;
  select(lastClicked_);
}

// A model change (an import reports one per batch) asks for a paint; the
// paints of a burst become one, and none runs inside the change.
void LibraryCategoryList::onCollectionUpdated() { update(); }

void LibraryCategoryList::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  // Counts painted rows, not entries: outside search mode entry 1 lands on row 0, which leaves no
  // gap and starts the stripes with the even colour.
  int row = 0;
  for (int i = 0; i < entries_.size(); ++i) {
    if (i == 0 && !searchMode_) continue;
    paintRow(&painter, entries_[i], row++);
  }
}

void LibraryCategoryList::paintRow(QPainter* painter, const LibraryCategoryItem* entry, int row) {
  ThemeManager* theme = ThemeManager::instance();
  painter->save();
  const QRect rect(0, row * kRowHeight, width(), kRowHeight);
  QPixmap icon;
  QColor background;
  if (entry->selected) {
    icon = entry->selectedIcon;
    background = theme->color(hasFocus() ? QStringLiteral("selectedCell")
                                         : QStringLiteral("selectedCellWithNoFocus"));
  } else {
    icon = entry->icon;
    background =
        theme->color(row % 2 == 0 ? QStringLiteral("evenCell") : QStringLiteral("oddCell"));
  }
  painter->fillRect(rect, background);
  const QRect iconRect(rect.left() + 40, rect.top() + (kRowHeight - 50) / 2, 50, 50);
  painter->drawPixmap(iconRect, icon);

  const QFont titleFont = theme->font(QStringLiteral("libraryItem"));
  const QFont infoFont = theme->font(QStringLiteral("libraryItemSmallInfo"));
  const int h1 = QFontMetrics(titleFont).height();
  const int h2 = QFontMetrics(infoFont).height();
  // QRect::right() is the last pixel inside, here 89 for an icon from 40 to 89, so the text starts
  // at 130 after a 40-pixel gap. Title, a 3-pixel gap and info are centred in the row as one
  // block; bottom() + 4 gives that gap for the same reason.
  const int left = iconRect.right() + 41;
  const int top = rect.top() + (kRowHeight - h1 - h2 - 3) / 2;
  const QRect titleRect(left, top, rect.right() - left + 1, h1);
  const QRect infoRect(left, titleRect.bottom() + 4, titleRect.width(), h2);

  painter->setFont(titleFont);
  painter->setPen(theme->color(entry->selected ? QStringLiteral("libraryItemSelected")
                                               : QStringLiteral("libraryItem")));
  painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, entry->title);
  painter->setFont(infoFont);
  painter->setPen(theme->color(entry->selected ? QStringLiteral("libraryItemInfoSelected")
                                               : QStringLiteral("libraryItemSmallInfo")));
  painter->drawText(infoRect, Qt::AlignLeft | Qt::AlignVCenter, entry->info());
  painter->restore();
}

void LibraryCategoryList::mousePressEvent(QMouseEvent* event) {
  QFrame::mousePressEvent(event);
  const int y = event->pos().y();
  const int rows = paintedRows();
  for (int k = 0; k < rows; ++k) {
    if (k * kRowHeight <= y && y <= k * kRowHeight + kRowHeight) {
      // Undoes the shift made in paintEvent(): outside search mode painted row 0 is entry 1,
      // Artists.
      const unsigned index = static_cast<unsigned>(searchMode_ ? k : k + 1);
      select(index);
      lastClicked_ = index;
      return;
    }
  }
}

void LibraryCategoryList::keyPressEvent(QKeyEvent* event) {
  QFrame::keyPressEvent(event);
  if (event->matches(QKeySequence::MoveToNextChar) ||
      event->matches(QKeySequence::MoveToNextLine)) {
    // Stops at 3 because Genres has no successor. The return is essential: select(i + 1) marks the
    // next entry, so going on would find that one too and run down to Genres. Key moves do not
    // touch lastClicked_.
    for (unsigned i = 0; i <= 3; ++i) {
      if (entries_[static_cast<int>(i)]->selected) {
        select(i + 1);
        return;
      }
    }
  } else if (event->matches(QKeySequence::MoveToPreviousChar) ||
             event->matches(QKeySequence::MoveToPreviousLine)) {
    // From Artists this calls select(0), which takes effect only in search mode; otherwise the
    // selection stays on Artists.
    for (unsigned i = 1; i <= 4; ++i) {
      if (entries_[static_cast<int>(i)]->selected) {
        select(i - 1);
        return;
      }
    }
  }
}

// The selected row's background depends on hasFocus(), so gaining or losing focus needs a repaint.
void LibraryCategoryList::focusInEvent(QFocusEvent*) { update(); }
void LibraryCategoryList::focusOutEvent(QFocusEvent*) { update(); }
