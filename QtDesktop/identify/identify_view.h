// IdentifyView: the identify tab. A navigation bar over a two-pane
// DoubleView: on the left the recording view (record 8 seconds from the
// microphone and learn which song it is), on the right the "History" list
// of recognised songs, newest first. A recognised song, or a click on a
// History row, opens the song's detail view right of the list.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_IDENTIFY_IDENTIFY_VIEW_H_
#define HARMOVANTA_QTDESKTOP_IDENTIFY_IDENTIFY_VIEW_H_

#include <QFrame>
#include <QModelIndex>

#include "music_library/metadata.h"

class DoubleView;
class ListViewForDoubleView;
class NavigationBar;
class RecordingView;

class IdentifyView : public QFrame {
  Q_OBJECT

 public:
  // The History list's row height.
  static constexpr int kRowHeight = 100;

  explicit IdentifyView(QWidget* parent = nullptr);

  NavigationBar* navigationBar() const { return navigationBar_; }
  DoubleView* doubleView() const { return doubleView_; }
  ListViewForDoubleView* historyList() const { return history_; }
  RecordingView* recordingView() const { return recording_; }

 public Q_SLOTS:
  void onHistorySongSelected(const QModelIndex& index);
  void openIdentifyMiniView(core2::recognized_song_metadata song);

 private:
  NavigationBar* navigationBar_;
  DoubleView* doubleView_;
  ListViewForDoubleView* history_;
  RecordingView* recording_;
};

#endif  // HARMOVANTA_QTDESKTOP_IDENTIFY_IDENTIFY_VIEW_H_
