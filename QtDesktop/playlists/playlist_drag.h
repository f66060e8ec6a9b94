// The payload of a song dragged out of a playlists-tab list, under the
// program's own MIME type "harmovantaPlaylist": consecutive 8-byte records
// without header or count, one per dragged row, each the row's number in
// the source list and the low 32 bits of its song id, both little-endian
// 32-bit integers.
//
// Any application may offer data of that type, so decoding reads whole
// records only: trailing bytes that do not fill a record are ignored, and
// the number of records is bounded.
//
// Threads: pure functions, any thread.
#ifndef HARMOVANTA_QTDESKTOP_PLAYLISTS_PLAYLIST_DRAG_H_
#define HARMOVANTA_QTDESKTOP_PLAYLISTS_PLAYLIST_DRAG_H_

#include <QByteArray>
#include <QVector>
#include <cstdint>

extern const char kPlaylistDragMimeType[];

struct PlaylistDragRecord {
  std::int32_t row = 0;
  std::int32_t songId = 0;
};

// The most records a payload is read for.
constexpr int kMaxPlaylistDragRecords = 100000;

QByteArray encodePlaylistDrag(const QVector<PlaylistDragRecord>& records);
QVector<PlaylistDragRecord> decodePlaylistDrag(const QByteArray& payload);

#endif  // HARMOVANTA_QTDESKTOP_PLAYLISTS_PLAYLIST_DRAG_H_
