// identify_mini_view: the detail view of one recognised song, opened right
// of the identify tab's History list: a large artwork over the title,
// artist and album, centred. While it lives it listens to the artwork
// manager's reports on recognised songs and shows the artwork that
// arrives (the reports concern recognised songs only, and the view shows
// the latest).
//
// Threads: GUI thread; the artwork report arrives on a core worker and is
// carried to the GUI thread by the view's own queued signal, behind the
// view's CoreHandlerGate (no report reaches the view once it is gone).
#ifndef HARMOVANTA_QTDESKTOP_IDENTIFY_IDENTIFY_MINI_VIEW_H_
#define HARMOVANTA_QTDESKTOP_IDENTIFY_IDENTIFY_MINI_VIEW_H_

#include <QFrame>
#include <QMetaType>
#include <boost/signals2/connection.hpp>
#include <memory>
#include <string>

#include "artworks/artwork_types.h"
#include "core_handler_gate.h"
#include "music_library/metadata.h"
#include "view_base.h"

class NPArtwork;
class TextWidget;

Q_DECLARE_METATYPE(core2::songs_artworks_t)

class identify_mini_view : public QFrame, public view_base {
  Q_OBJECT

 public:
  explicit identify_mini_view(QWidget* parent = nullptr);
  ~identify_mini_view() override;

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }

  void fill(const core2::recognized_song_metadata& song);

  const core2::recognized_song_metadata& song() const { return song_; }
  NPArtwork* artwork() const { return artwork_; }
  TextWidget* titleLine() const { return title_; }
  TextWidget* artistLine() const { return artist_; }
  TextWidget* albumLine() const { return album_; }

 Q_SIGNALS:
  void art_downloaded(int result, int tag, core2::songs_artworks_t list);

 public Q_SLOTS:
  void on_art_download(int result, int tag, core2::songs_artworks_t list);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setArtwork(const std::string& fileName);
  void layoutContents();

  NPArtwork* artwork_;
  TextWidget* title_;
  TextWidget* artist_;
  TextWidget* album_;
  CoreHandlerGate gate_;  // the artwork reports pass it
  boost::signals2::connection artConnection_;
  core2::recognized_song_metadata song_;
};

#endif  // HARMOVANTA_QTDESKTOP_IDENTIFY_IDENTIFY_MINI_VIEW_H_
