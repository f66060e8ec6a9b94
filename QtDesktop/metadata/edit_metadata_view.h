// EditMetadataView: the editor of one song's tags (Name, Artist, Album,
// Genre, Year, Track number, Disk number) and of its artwork, chosen from
// the candidates the web service proposes for the song and the other songs
// of its album.
//
// setSong loads a song and asks the artwork manager for candidates under a
// new request key; candidates arrive queued on the GUI thread and answers
// for an older key are dropped. Artist and album completers offer the
// library's names and keep the id of the entry picked; a name typed anew
// is looked up or created by the library. Apply writes the tags, uploads
// the edited song when its identity changed, assigns the chosen candidate
// (the first one when none was clicked), deletes the other candidate files
// and emits edit_applied(). A failed write keeps the fields and the
// candidates for another try and shows "Unable to save tags" once in the
// window's status line. Closing without Apply deletes every candidate
// file.
//
// Request keys come from one process-wide counter, so no two requests of
// any two editors share a key.
//
// Threads: GUI thread only; the artwork manager's worker only reaches it
// through the queued artwork_downloaded signal.
#ifndef HARMOVANTA_QTDESKTOP_METADATA_EDIT_METADATA_VIEW_H_
#define HARMOVANTA_QTDESKTOP_METADATA_EDIT_METADATA_VIEW_H_

#include <QFrame>
#include <QModelIndex>
#include <boost/signals2/connection.hpp>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "artwork_candidates.h"
#include "artworks/artwork_manager.h"
#include "core_handler_gate.h"
#include "music_library/metadata.h"
#include "view_base.h"

class ImageSelector;
class LabelEditGroup;
class PushButton;
class QCompleter;

class EditMetadataView : public QFrame, public view_base {
  Q_OBJECT

 public:
  static constexpr const char* kSaveFailedMessage = "Unable to save tags";

  explicit EditMetadataView(QWidget* parent = nullptr);
  ~EditMetadataView() override;

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }

  void setSong(const core2::song_metadata& song);

  // For the views that hold it and for tests.
  const core2::song_metadata& song() const { return song_; }
  int artworkRequestKey() const { return key_; }
  const std::vector<std::string>& serverIds() const { return serverIds_; }
  const ArtworkCandidates& candidates() const { return candidates_; }
  ImageSelector* chooser() const { return chooser_; }
  PushButton* applyButton() const { return apply_; }
  LabelEditGroup* nameGroup() const { return name_; }
  LabelEditGroup* artistGroup() const { return artist_; }
  LabelEditGroup* albumGroup() const { return album_; }
  LabelEditGroup* genreGroup() const { return genre_; }
  LabelEditGroup* yearGroup() const { return year_; }
  LabelEditGroup* trackGroup() const { return track_; }
  LabelEditGroup* discGroup() const { return disc_; }

 Q_SIGNALS:
  void artwork_downloaded(int key, const core2::artwork_info_t& info);
  void edit_applied();

 public Q_SLOTS:
  void add_downloaded_artwork(int key, const core2::artwork_info_t& info);
  void applyChanges();
  void on_album_activated(const QModelIndex& index);
  void on_artist_activated(const QModelIndex& index);

 private:
  QCompleter* makeCompleter(bool albums);
  void readFields();
  void reset();
  void showSaveFailed();

  LabelEditGroup* name_;
  LabelEditGroup* artist_;
  LabelEditGroup* album_;
  LabelEditGroup* genre_;
  LabelEditGroup* year_;
  LabelEditGroup* track_;
  LabelEditGroup* disc_;
  ImageSelector* chooser_;
  PushButton* apply_;
  QCompleter* albumCompleter_ = nullptr;
  QCompleter* artistCompleter_ = nullptr;
  int key_;
  std::set<int> pastKeys_;  // keys of this editor's earlier requests
  CoreHandlerGate gate_;    // the artwork manager's reports pass it
  boost::signals2::scoped_connection choices_;
  core2::song_metadata song_;
  std::vector<std::string> serverIds_;
  int appliedIndex_ = -1;
  ArtworkCandidates candidates_;
};

#endif  // HARMOVANTA_QTDESKTOP_METADATA_EDIT_METADATA_VIEW_H_
