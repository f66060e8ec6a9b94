#include "importer/import_command.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include <boost/bind/bind.hpp>

#include "communication/communication_manager.h"
#include "communication/reassign_command.h"
#include "core/upper_services.h"
#include "importer/importer_manager.h"
#include "music_library/song_tag_operations.h"
#include "synchronization/synchronization_manager.h"
#include "utils/core_status.h"

namespace core2 {

upload_song_json_t make_upload_entry(song& row) {
  upload_song_json_t e;
  char id[24];
  std::snprintf(id, sizeof id, "%lld", static_cast<long long>(row.song_id));
  e.localId = id;
  e.title = row.song_title;
  if (const artist* a = row.get_artist()) e.artist = a->artist_name;
  e.composer = row.composer;
  if (const album* al = row.get_album()) {
    e.album = al->album_name;
    e.trackCount = al->album_track_count;
    e.discCount = al->album_disc_count;
  }
  e.genre = genre_text(row);
  e.duration = static_cast<std::int32_t>(static_cast<std::uint32_t>(row.song_duration));
  e.track = row.song_track;
  e.copyright = row.song_copyright;
  return e;
}

import_command::import_command(const import_progress_callback& progress, int db_id)
    : sequential_command(db_id, command_table::import),
      _progress(progress),
      _request(std::make_unique<upload_songs_request>(
          boost::bind(&importer_manager::on_upload_songs, &importer_manager::instance(),
                      boost::placeholders::_1, boost::placeholders::_2, boost::placeholders::_3),
          &on_reassign)) {}

import_command::~import_command() = default;

void import_command::add_upload_entry(song& row) {
  if (_request) _request->songs().push_back(make_upload_entry(row));
}

void import_command::execute() {
  // Called once per command.
  import_progress_callback progress;
  progress.swap(_progress);
  if (progress) progress(0);

  synchronization_manager::instance().notify_library_changed();

  std::unique_ptr<upload_songs_request> request = std::move(_request);
  if (request && !request->songs().empty() && upper_services::is_logged_in()) {
    request->set_tag(db_id());
    communication_manager::instance().post(request.release());
    core_status::set(core_status::uploading, true);
  }
}

}  // namespace core2
