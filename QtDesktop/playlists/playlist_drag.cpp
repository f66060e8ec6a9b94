/*
 * Converts drag records to and from a flat byte string. Both directions step through the buffer by
 * kRecordSize, with the row at offset 0 and the song id at offset 4, so a layout change must be
 * made in both.
 */
#include "playlist_drag.h"

#include <QtEndian>
#include <algorithm>

const char kPlaylistDragMimeType[] = "harmovantaPlaylist";

namespace {
constexpr int kRecordSize = 8;
}

QByteArray encodePlaylistDrag(const QVector<PlaylistDragRecord>& records) {
  QByteArray payload(records.size() * kRecordSize, '\0');
  uchar* out = reinterpret_cast<uchar*>(payload.data());
  for (const PlaylistDragRecord& record : records) {
    qToLittleEndian<qint32>(record.row, out);
    qToLittleEndian<qint32>(record.songId, out + 4);
    out += kRecordSize;
  }
  return payload;
}

QVector<PlaylistDragRecord> decodePlaylistDrag(const QByteArray& payload) {
  QVector<PlaylistDragRecord> records;
  // Integer division drops a partial tail: 20 bytes give 2 records and the last 4 bytes are not
  // read. The cap also bounds the reserve below.
  const int whole = std::min(payload.size() / kRecordSize, kMaxPlaylistDragRecords);
  records.reserve(whole);
  const uchar* in = reinterpret_cast<const uchar*>(payload.constData());
  for (int i = 0; i < whole; ++i, in += kRecordSize) {
    PlaylistDragRecord record;
    record.row = qFromLittleEndian<qint32>(in);
    record.songId = qFromLittleEndian<qint32>(in + 4);
    records.append(record);
  }
  return records;
}
