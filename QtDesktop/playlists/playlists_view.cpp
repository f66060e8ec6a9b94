#include "playlists_view.h"

#include "placeholder_view.h"

PlaylistsView::PlaylistsView(QWidget* parent) : QFrame(parent) {
  title = QStringLiteral("Playlists");
  setObjectName(QStringLiteral("playlistsView"));
  fillPlaceholderView(this, title);
}

void PlaylistsView::open_play_queue() { ++playQueueOpened_; }

void PlaylistsView::setCurrentPlaylistTitle(const QString& name) { playlistTitle_ = name; }
