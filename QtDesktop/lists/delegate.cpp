/*
 * Draws list rows through the Item behind each index, runs the buttons on a row and edits playlist
 * names in place. A mouse press stores the button it hit in state shared through BasicItem; the
 * release reads that state, runs an action and clears it. Actions either add to the play queue or
 * emit a request, on the delegate and on RowActionRelay alike. For playlists, the editor is filled
 * from the item, and Return or Enter commits the text, which renames the playlist in the library.
 */
#include "delegate.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "item.h"
#include "library_items.h"
#include "list_model.h"
#include "music_library/collections_manager.h"
#include "music_player/play_queue.h"
#include "playlist_item.h"
#include "playlist_line_edit.h"
#include "row_action_relay.h"
#include "song_items.h"

Delegate::Delegate(QAbstractItemView* view, int rowHeight)
    : QStyledItemDelegate(view), view_(view), rowHeight_(rowHeight) {}

// An index without an item paints nothing, and without a view the row is painted as unfocused.
void Delegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) const {
  const std::shared_ptr<Item> item = itemAt(index);
  if (!item) return;
  item->paint(painter, option, index, view_ != nullptr && view_->hasFocus());
}

QSize Delegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // Only the height counts: a row height of 100 gives (-1, 100), and the negative width states no
  // preference.
  return QSize(-1, rowHeight_);
}

// ---- BasicItemDelegate

BasicItemDelegate::BasicItemDelegate(QAbstractItemView* view, int rowHeight)
    : Delegate(view, rowHeight) {}

QWidget* BasicItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  QWidget* editor = Delegate::createEditor(parent, option, index);
  // With WA_Hover, Qt repaints the editor when the pointer enters or leaves it.
  if (editor != nullptr) editor->setAttribute(Qt::WA_Hover);
  return editor;
}

bool BasicItemDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  const QRect& rect = option.rect;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      QAbstractItemView* v = view();
      // On a row that is not selected, the press is left unhandled and no button is recorded.
      if (v != nullptr && v->selectionModel() != nullptr && !v->selectionModel()->isSelected(index))
        return false;
      const std::shared_ptr<Item> item = itemAt(index);
      auto* row = dynamic_cast<BasicItem*>(item.get());
      if (row == nullptr) return false;
      const int hit = row->hitTestAction(rect, static_cast<QMouseEvent*>(event)->pos());
      // A miss stores -1 too, so a release after it runs nothing.
      BasicItem::setPressedRowAction(hit);
      return hit != -1;
    }
    case QEvent::MouseButtonRelease: {
      const std::shared_ptr<Item> item = itemAt(index);
      auto* row = dynamic_cast<BasicItem*>(item.get());
      bool ran = false;
      // A release counts only after a press that hit a button; the action run is the one under the
      // pointer now.
      if (row != nullptr && BasicItem::pressedRowAction() != -1) {
        const int hit = row->hitTestAction(rect, static_cast<QMouseEvent*>(event)->pos());
        if (hit != -1) ran = runAction(hit, index, rect);
      }
      // Reset on every release, even when no action ran, so the next one needs a press of its own.
      BasicItem::setPressedRowAction(-1);
      return ran;
    }
    case QEvent::MouseMove:
      return itemAt(index) != nullptr;
    default:
      return false;
  }
}

// Returns true, after emitting actionRun, only when the action was carried out or its request
// emitted.
bool BasicItemDelegate::runAction(int action, const QModelIndex& index, const QRect& rect) {
  switch (action) {
    case kAddToPlayQueue: {
      const std::shared_ptr<Item> item = itemAt(index);
      core2::play_queue& queue = core2::play_queue::instance();
      bool added = false;
      // An id of 0 stops the && before the queue is called, so `added` stays false and no
      // actionRun follows.
      if (auto* song = dynamic_cast<SongItem*>(item.get()))
        added = song->song().id != 0 && queue.add_song(song->song().id);
      else if (auto* album = dynamic_cast<AlbumItem*>(item.get()))
        added = album->album().id != 0 && queue.add_album(album->album().id);
      else if (auto* artist = dynamic_cast<ArtistItem*>(item.get()))
        added = artist->artist().id != 0 && queue.add_artist(artist->artist().id);
      if (!added) return false;
      break;
    }
    case kAddToPlaylist: {
      QPoint centre = BasicItem::actionButtonRect(rect, kAddToPlaylist).center();
      // The button's rectangle is in viewport coordinates, while the chooser's position is passed
      // on in screen coordinates.
      if (view() != nullptr) centre = view()->viewport()->mapToGlobal(centre);
      Q_EMIT playlistChooserRequested(index, view(), centre);
      Q_EMIT RowActionRelay::instance()->playlistChooserRequested(index, view(), centre);
      break;
    }
    case kEditMetadata:
      Q_EMIT editMetadataRequested(index, view());
      Q_EMIT RowActionRelay::instance()->editMetadataRequested(index, view());
      break;
    default:
      return false;
  }
  Q_EMIT actionRun(action, index);
  return true;
}

// ---- EditFactory

EditFactory::EditFactory() = default;

// The value's type is ignored: each one gets a PlaylistLineEdit, which the casts in
// PlaylistsDelegate rely on.
QWidget* EditFactory::createEditor(int, QWidget* parent) const {
  return new PlaylistLineEdit(parent);
}

// ---- PlaylistsDelegate

PlaylistsDelegate::PlaylistsDelegate(QAbstractItemView* view, int rowHeight)
    : Delegate(view, rowHeight) {
  setItemEditorFactory(&factory_);
}

// The member factory_ is destroyed before the base class part, so the base must drop its pointer
// first.
PlaylistsDelegate::~PlaylistsDelegate() { setItemEditorFactory(nullptr); }

bool PlaylistsDelegate::eventFilter(QObject* object, QEvent* event) {
  auto* editor = qobject_cast<PlaylistLineEdit*>(object);
  if (editor != nullptr && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // The commit comes before the close, because setModelData() reads the text from the open
      // editor. Returning true then keeps the base class from handling the same key again.
      Q_EMIT commitData(editor);
      Q_EMIT closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
      return true;
    }
  }
  return Delegate::eventFilter(object, event);
}

void PlaylistsDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const std::shared_ptr<Item> item = itemAt(index);
  auto* playlist = dynamic_cast<PlaylistItem*>(item.get());
  auto* line = qobject_cast<PlaylistLineEdit*>(editor);
  // For any other item or editor, the editor keeps its content.
  if (playlist == nullptr || line == nullptr) return;
  line->setText(fromUtf8(playlist->metadata().name));
  line->setRow(index.row());
}

void PlaylistsDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                     const QModelIndex& index) const {
  const std::shared_ptr<Item> item = itemAt(index);
  auto* playlist = dynamic_cast<PlaylistItem*>(item.get());
  auto* line = qobject_cast<PlaylistLineEdit*>(editor);
  if (playlist == nullptr || line == nullptr) return;
  const QString name = line->text();
  // An unchanged name causes neither a library call nor a signal.
  if (name == fromUtf8(playlist->metadata().name)) return;
  const QByteArray utf8 = name.toUtf8();
  // The rename goes straight to the library, not through the model argument, and playlistRenamed
  // is emitted only if it succeeds.
  if (core2::collections_manager::instance().rename_playlist(
          playlist->metadata().id, std::string(utf8.constData(), utf8.size()), 0))
    Q_EMIT playlistRenamed(name, static_cast<int>(playlist->metadata().id));
}
