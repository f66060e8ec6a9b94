// PlaylistsView: The playlists tab: the play queue and the user's playlists.
// For now the view shows its name in the theme's colours; its content
// grows here.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_PLAYLISTS_PLAYLISTS_VIEW_H_
#define HARMOVANTA_QTDESKTOP_PLAYLISTS_PLAYLISTS_VIEW_H_

#include <QFrame>
#include <QString>

#include "view_base.h"

class PlaylistsView : public QFrame, public view_base {
  Q_OBJECT

 public:
  explicit PlaylistsView(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }
  // Opens the play queue in this view.
  void open_play_queue();
  // The title of the playlist shown.
  void setCurrentPlaylistTitle(const QString& name);
  QString currentPlaylistTitle() const { return playlistTitle_; }
  int playQueueOpened() const { return playQueueOpened_; }

 private:
  QString playlistTitle_;
  int playQueueOpened_ = 0;
};

#endif  // HARMOVANTA_QTDESKTOP_PLAYLISTS_PLAYLISTS_VIEW_H_
