/*
 * Turns library records into list rows. The album, artist and genre rows keep a copy of their
 * record and derive artwork and text lines from it, once when built and again after a refresh has
 * re-read the record by id; the common row code then paints them. The album page's song row has no
 * such lines and paints itself, putting the now-playing indicator in place of its number when its
 * song is the current one. The artist page header holds both of its faces and picks one by a flag
 * whenever it is asked.
 */
#include "library_items.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "duration_text.h"
#include "music_library/collections_manager.h"
#include "painting.h"
#include "resources_storage.h"
#include "row_item_source.h"
#include "song_items.h"
#include "theme_manager.h"

namespace {

QPixmap themePixmap(const char* name) {
  return ThemeManager::instance()->pixmap(QLatin1String(name));
}

}  // namespace

// The nouns bring their own leading space, as number and noun are joined directly. Zero takes the
// plural: "0 Songs".
QString countText(int count, const QString& singular, const QString& plural) {
  return QString::number(count) + (count == 1 ? singular : plural);
}

// ---- AlbumItem

AlbumItem::AlbumItem() = default;

AlbumItem::AlbumItem(const core2::album_metadata& album) : album_(album) { build(); }

// Artwork and lines come along with the BasicItem part, so a copy needs no build() and loads no
// picture.
AlbumItem::AlbumItem(const AlbumItem& other) : BasicItem(other), album_(other.album_) {}

// Must run after each change of album_, since the row shows artwork_ and lines_, not the record.
// The name goes first: the first line is drawn in the main font and answers Qt::DisplayRole.
void AlbumItem::build() {
  artwork_ = loadItemArtwork(album_.artwork_filename);
  lines_.clear();
  lines_ << fromUtf8(album_.name) << fromUtf8(album_.artist_name);
  // A year of 1900 or less, 0 included, gets no line, so the row has three lines instead of four.
  if (album_.year > 1900) lines_ << QStringLiteral("Year: ") + QString::number(album_.year);
  lines_ << countText(album_.song_count, QStringLiteral(" Song"), QStringLiteral(" Songs"));
}

QPixmap AlbumItem::typeIcon() const { return themePixmap("type_album.png"); }
QPixmap AlbumItem::selectedTypeIcon() const { return themePixmap("type_album_selected.png"); }

// The record is read over the old one under the same id; without build() the row would go on
// showing the old texts and artwork.
void AlbumItem::refresh() {
  core2::collections_manager::instance().get_album(album_.id, album_, 0);
  build();
}

// ---- ArtistItem

ArtistItem::ArtistItem() = default;

ArtistItem::ArtistItem(const core2::artist_metadata& artist) : artist_(artist) { build(); }

ArtistItem::ArtistItem(const ArtistItem& other) : BasicItem(other), artist_(other.artist_) {}

// Clears the lines first because refresh() runs this again on the same row; otherwise they would
// pile up.
void ArtistItem::build() {
  artwork_ = loadItemArtwork(artist_.artwork_filename);
  lines_.clear();
  lines_ << fromUtf8(artist_.name)
         << countText(artist_.album_count, QStringLiteral(" Album"), QStringLiteral(" Albums"))
         << countText(artist_.song_count, QStringLiteral(" Song"), QStringLiteral(" Songs"));
}

QPixmap ArtistItem::typeIcon() const { return themePixmap("type_artist.png"); }
QPixmap ArtistItem::selectedTypeIcon() const { return themePixmap("type_artist_selected.png"); }

void ArtistItem::refresh() {
  core2::collections_manager::instance().get_artist(artist_.id, artist_, 0);
  build();
}

// ---- GenreItem

// A genre row paints no action buttons, so it offers none to a click.
GenreItem::GenreItem() { offerNoActions(); }

GenreItem::GenreItem(const core2::genre_metadata& genre) : genre_(genre) {
  offerNoActions();
  build();
}

// The empty action mask is copied with the BasicItem part, so offerNoActions() is not needed
// again.
GenreItem::GenreItem(const GenreItem& other) : BasicItem(other), genre_(other.genre_) {}

void GenreItem::build() {
  artwork_ = loadItemArtwork(genre_.artwork_filename);
  lines_.clear();
  lines_ << fromUtf8(genre_.name)
         << countText(genre_.song_count, QStringLiteral(" Song"), QStringLiteral(" Songs"));
}

QPixmap GenreItem::typeIcon() const { return themePixmap("type_genre.png"); }
QPixmap GenreItem::selectedTypeIcon() const { return themePixmap("type_genre_selected.png"); }

void GenreItem::refresh() {
  core2::collections_manager::instance().get_genre(genre_.id, genre_, 0);
  build();
}

// ---- AlbumSongItem

AlbumSongItem::AlbumSongItem() = default;

// The title is converted once here and kept, as both painting and Qt::DisplayRole use it;
// refresh() has to renew it.
AlbumSongItem::AlbumSongItem(const core2::song_metadata& song)
    : song_(song), title_(fromUtf8(song.title)) {}

AlbumSongItem::AlbumSongItem(const AlbumSongItem& other)
    : Item(), song_(other.song_), title_(other.title_) {}

void AlbumSongItem::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index, bool viewHasFocus) {
  // Pairs with restore() at the end, so this row's font and pen do not leak into what is painted
  // next.
  painter->save();
  paintBackground(painter, option, index, viewHasFocus);
  const bool selected = option.state & QStyle::State_Selected;
  ThemeManager* themes = ThemeManager::instance();
  painter->setFont(singleLineFont());
  painter->setPen(themes->color(selected ? QStringLiteral("libraryItemSelected")
                                         : QStringLiteral("libraryItem")));
  // Milliseconds are cut, not rounded, to seconds: 185900 gives 185, shown as "3:05".
  const QString duration = formatDuration(static_cast<int>(song_.duration / 1000));

  // In a cell from x 0 to 499 the content runs from 18 to 458, the number takes 18 to 47 and the
  // title starts at 48. The right margin of 41 is the one actionButtonRect() uses.
  QRect title = option.rect.adjusted(18, 0, -41, 0);
  const QRect number(title.left(), title.top(), 30, title.height());
  title.setLeft(number.right() + 1);
  const QFontMetrics metrics(singleLineFont());
  QRect durationRect;
  placeAtRightEdge(QSize(metrics.horizontalAdvance(duration), metrics.height()), title,
                   durationRect);

  core2::song_metadata current;
  const NowPlaying& nowPlaying = NowPlaying::instance();
  // currentSong is a callable that may be unset, so it is tested before the call. A row without a
  // record does not ask.
  if (nowPlaying.currentSong && song_.id != 0) current = nowPlaying.currentSong();
  // The test for 0 keeps a missing current song from matching a row that has no id either.
  if (current.id != 0 && current.id == song_.id) {
    const ResourcesStorage* store = ResourcesStorage::instance();
    const QPixmap& indicator =
        selected ? store->now_playing_indicator_highlighted() : store->now_playing_indicator();
    painter->drawPixmap(number.left(), number.top() + (number.height() - indicator.height()) / 2,
                        indicator);
  } else {
    // The number is the row's place in the list, not a track number from the record: row 4 shows
    // "5.".
    painter->drawText(number, Qt::AlignLeft | Qt::AlignVCenter,
                      QString::number(index.row() + 1) + QLatin1Char('.'));
  }
  // The title ends, elided, a gap before the duration: a long one ran
  // into it.
  title.setRight(durationRect.left() - 12);
  // In a narrow cell the width can fall below zero: a title starting at 48 with the duration at 50
  // ends at 38, which is -9 wide and counts as 0.
  painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                    elideRight(std::max(0, title.width()), title_, singleLineFont()));
  painter->drawText(durationRect, 0, duration);
  painter->restore();
}

// The duration is given in milliseconds, unlike the seconds painted. Lines, artwork and actions
// are not answered, so those roles come back invalid.
QVariant AlbumSongItem::roleData(int role) const {
  if (role == Qt::DisplayRole) return title_;
  if (role == kDurationRole) return static_cast<int>(song_.duration);
  return Item::roleData(role);
}

void AlbumSongItem::refresh() {
  core2::collections_manager::instance().get_song(song_.id, song_, 0);
  title_ = fromUtf8(song_.title);
}

// ---- ArtistHeaderItem

ArtistHeaderItem::ArtistHeaderItem() : ArtistHeaderItem(0, false) {}

// Texts and icons of both states are loaded up front, so setSongsShown() needs to change just the
// flag.
ArtistHeaderItem::ArtistHeaderItem(std::int64_t artistId, bool songsShown)
    : artistId_(artistId),
      songsShown_(songsShown),
      listSongs_(QStringLiteral("List Songs")),
      listAlbums_(QStringLiteral("List Albums")),
      songIcon_(themePixmap("type_song.png")),
      albumIcon_(themePixmap("type_album.png")) {
  // The header switches the page; it offers no row action.
  offerNoActions();
}

ArtistHeaderItem::ArtistHeaderItem(const ArtistHeaderItem& other)
    : BasicItem(other),
      artistId_(other.artistId_),
      songsShown_(other.songsShown_),
      listSongs_(other.listSongs_),
      listAlbums_(other.listAlbums_),
      songIcon_(other.songIcon_),
      albumIcon_(other.albumIcon_) {}

// Shows where a click leads, not the present page: while songs are listed it offers the albums.
// textLines() must follow the same flag, or icon and text would disagree.
QPixmap ArtistHeaderItem::artwork() const { return songsShown_ ? albumIcon_ : songIcon_; }

QStringList ArtistHeaderItem::textLines() const { return songsShown_ ? listAlbums_ : listSongs_; }
