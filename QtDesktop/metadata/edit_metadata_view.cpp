/*
 * Edits one song's tags and artwork in a working copy, song_, which reaches the library only on
 * Apply. setSong() fills the fields and asks for artwork under a fresh key; the answers pass the
 * gate, are emitted as a signal and end in add_downloaded_artwork(), which keeps candidates_ and
 * the chooser in step. applyChanges() reads the fields back, assigns the artwork, writes the song
 * and resets. Loading, applying and closing share reset(), which spares just the file at
 * appliedIndex_.
 */
#include "edit_metadata_view.h"

#include <QCompleter>
#include <QHBoxLayout>
#include <QMetaType>
#include <QPixmap>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <set>

#include "bottom_view.h"
#include "gui_hand_over.h"
#include "image_selector.h"
#include "label_edit_group.h"
#include "line_edit.h"
#include "music_library/collections_manager.h"
#include "push_button.h"
#include "theme_manager.h"
#include "uploads/upload_edited_song.h"

namespace {

const char kViewStyle[] = "QFrame#editMetadataView {   background: %1;}";
const char kApplyStyle[] =
    "QPushButton {   margin: none;   border: none;   background: transparent;   color: %1;   "
    "font-family: \"%2\";   font-size: %3pt;}QPushButton:pressed {   color: %4;}";

// At most this many songs' ids go into one request for candidates.
constexpr std::size_t kMaxServerIds = 100;

// A key no other request of this process has had (positive, wrapping).
int newArtworkRequestKey() {
  static std::atomic<unsigned> counter{0};
  // The remainder runs from 0 to 0x7ffffffe, so adding 1 gives a key from 1 to 0x7fffffff, which
  // fits an int. A counter of 0x7fffffff starts again at 1.
  return static_cast<int>((counter.fetch_add(1) % 0x7fffffffu) + 1);
}

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Year, track and disc: a decimal number; anything else (or a negative
// number) is 0.
std::int32_t parseNumber(const QString& text) {
  // toInt() clears ok for text, an empty field and a number too large for an int. So "19x9" and
  // "-3" give 0, while " 2001 " is trimmed and gives 2001.
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok && value > 0 ? value : 0;
}

// A value below the lowest is shown as an empty field. With a lowest of 1901, a stored year of
// 1900 shows nothing, and Apply then stores 0, since parseNumber() reads an empty field as 0.
QString numberText(std::int32_t value, std::int32_t lowest) {
  return value >= lowest ? QString::number(value) : QString();
}

// The completer entry picked (none: an empty name and id 0) as the song's
// name and id; answers the name.
QString pickedEntry(const QModelIndex& index, std::string& name, std::int64_t& id) {
  // An invalid index has row -1. Otherwise column 0 holds the name and column 1 the id, as
  // makeCompleter() lays them out; sibling() stays within the model the index came from, so the
  // row fits even when the completer shows a filtered list.
  const bool none = index.row() < 0;
  const QString text = none ? QString() : index.sibling(index.row(), 0).data().toString();
  id = none ? 0 : index.sibling(index.row(), 1).data().toLongLong();
  name = text.toStdString();
  return text;
}

QVBoxLayout* column(LabelEditGroup* a, LabelEditGroup* b, LabelEditGroup* c) {
  auto* layout = new QVBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (LabelEditGroup* group : {a, b, c}) {
    // The gap goes before the second and third group only, so the column has no margin at its top
    // or bottom.
    if (group != a) {
      layout->addStretch(2);
      layout->addSpacing(10);
    }
    layout->addWidget(group);
  }
  return layout;
}

}  // namespace

EditMetadataView::EditMetadataView(QWidget* parent) : QFrame(parent), key_(newArtworkRequestKey()) {
  setObjectName(QStringLiteral("editMetadataView"));
  const ThemeManager* theme = ThemeManager::instance();
  setStyleSheet(QString::fromLatin1(kViewStyle)
                    .arg(theme->color(QStringLiteral("editMetadataBackground")).name()));

  name_ = new LabelEditGroup(1, QStringLiteral("Name"), this);
  artist_ = new LabelEditGroup(1, QStringLiteral("Artist"), this);
  album_ = new LabelEditGroup(1, QStringLiteral("Album"), this);
  genre_ = new LabelEditGroup(1, QStringLiteral("Genre"), this);
  year_ = new LabelEditGroup(1, QStringLiteral("Year"), this);
  track_ = new LabelEditGroup(1, QStringLiteral("Track number"), this);
  disc_ = new LabelEditGroup(1, QStringLiteral("Disk number"), this);
  for (LabelEditGroup* group : {name_, artist_, album_, genre_, year_, track_, disc_})
    group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  albumCompleter_ = makeCompleter(true);
  album_->setCompleter(albumCompleter_);
  artistCompleter_ = makeCompleter(false);
  artist_->setCompleter(artistCompleter_);

  chooser_ = new ImageSelector(this);
  chooser_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);

  auto* columns = new QHBoxLayout;
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  columns->addLayout(column(artist_, album_, genre_), 2);
  columns->addSpacing(10);
  columns->addLayout(column(year_, track_, disc_), 1);

  apply_ = new PushButton(QStringLiteral("Apply"), this);
  const QFont buttonFont = theme->font(QStringLiteral("formButton"));
  // Each arg() call fills the lowest-numbered markers still left, so the values must come in this
  // order: colour, font family, size, pressed colour.
  apply_->setStyleSheet(
      QString::fromLatin1(kApplyStyle)
          .arg(theme->color(QStringLiteral("formButton")).name(), buttonFont.family())
          .arg(buttonFont.pointSize())
          .arg(theme->color(QStringLiteral("formButtonHighlight")).name()));
  apply_->setPixmapBase(QStringLiteral("form_button"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 10, 20, 10);
  layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
  layout->addStretch(2);
  layout->addWidget(name_);
  layout->addSpacing(10);
  layout->addLayout(columns);
  layout->addSpacing(20);
  layout->addStretch(2);
  layout->addWidget(chooser_, 6);
  layout->addStretch(2);
  layout->addSpacing(10);
  layout->addWidget(apply_, 0, Qt::AlignHCenter);
  layout->addStretch(2);

  // A signal emitted on another thread is queued, and Qt can copy its arguments into the event
  // only when their type is registered.
  qRegisterMetaType<core2::artwork_info_t>("core2::artwork_info_t");
  connect(this, &EditMetadataView::artwork_downloaded, this,
          &EditMetadataView::add_downloaded_artwork);
  connect(apply_, &QPushButton::clicked, this, &EditMetadataView::applyChanges);
  // The overload with the index is needed, because the one with the text alone could not lead to
  // the entry's id.
  connect(albumCompleter_, QOverload<const QModelIndex&>::of(&QCompleter::activated), this,
          &EditMetadataView::on_album_activated);
  connect(artistCompleter_, QOverload<const QModelIndex&>::of(&QCompleter::activated), this,
          &EditMetadataView::on_artist_activated);

  // Connecting to the manager comes last, when the widgets and the slot that a report ends in are
  // in place.
  choices_ = core2::artwork_manager::instance().connect_editor(
      gate_.wrap([this](int ordinal, int key, const core2::artwork_info_t& info) {
        // 0 ends a list; below 0 reports a failed lookup.
        if (ordinal > 0) handOverToGui([&] { Q_EMIT artwork_downloaded(key, info); });
      }));
}

EditMetadataView::~EditMetadataView() {
  // The request is cancelled and the way for reports shut before reset() deletes the candidate
  // files. reset() may still use chooser_, a child widget that the base class destroys only after
  // this body.
  core2::artwork_manager::instance().cancel_artwork_choices(key_);
  gate_.close();
  choices_.disconnect();
  reset();
}

QCompleter* EditMetadataView::makeCompleter(bool albums) {
  auto* completer = new QCompleter(this);
  std::vector<std::pair<std::string, std::int64_t>> names;
  bool read = false;
  if (albums) {
    std::vector<core2::album_metadata> rows;
    read = core2::collections_manager::instance().all_albums(rows);
    for (const auto& row : rows) names.emplace_back(row.name, row.id);
  } else {
    std::vector<core2::artist_metadata> rows;
    read = core2::collections_manager::instance().all_artists(rows);
    for (const auto& row : rows) names.emplace_back(row.name, row.id);
  }
  // When the library cannot be read, the completer gets no model: the field still takes typed text
  // but offers no names.
  if (read) {
    // The completer is the model's parent, so both go together. Column 0 is the one a completer
    // matches by default; column 1 carries the id for pickedEntry().
    auto* model = new QStandardItemModel(static_cast<int>(names.size()), 2, completer);
    for (int row = 0; row < static_cast<int>(names.size()); ++row) {
      model->setData(model->index(row, 0), fromUtf8(names[row].first), Qt::EditRole);
      model->setData(model->index(row, 1), QVariant::fromValue<qlonglong>(names[row].second),
                     Qt::EditRole);
    }
    completer->setModel(model);
  }
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  return completer;
}

void EditMetadataView::setSong(const core2::song_metadata& song) {
  // The old request is cancelled and its candidates deleted while key_ and candidates_ still
  // belong to the previous song.
  core2::artwork_manager::instance().cancel_artwork_choices(key_);
  reset();
  song_ = song;

  name_->setText(fromUtf8(song.title));
  artist_->setText(fromUtf8(song.artist_name));
  artistCompleter_->setCompletionPrefix(fromUtf8(song.artist_name));
  album_->setText(fromUtf8(song.album_name));
  albumCompleter_->setCompletionPrefix(fromUtf8(song.album_name));
  genre_->setText(fromUtf8(song.genre));
  year_->setText(numberText(song.year, 1901));
  track_->setText(numberText(song.track, 1));
  disc_->setText(numberText(song.disc_number, 1));

  // Only ids the web service knows: the song's own, then its album's.
  if (!song.server_id.empty()) serverIds_.push_back(song.server_id);
  std::vector<core2::song_metadata> albumSongs;
  if (song.album_id > 0)
    core2::collections_manager::instance().get_album_songs(song.album_id, albumSongs);
  // A song with the same id as the edited one is skipped, which also covers the edited song
  // itself. Own "srv-own" and a mate's "srv-mate" give both; "srv-same" twice gives one.
  for (const core2::song_metadata& other : albumSongs) {
    if (serverIds_.size() >= kMaxServerIds) break;
    if (!other.server_id.empty() && other.server_id != song.server_id)
      serverIds_.push_back(other.server_id);
  }

  // The outgoing key is remembered before it is replaced, so that a late answer to it can be told
  // from another editor's and its file deleted. A new key is drawn even when there is nothing to
  // ask for.
  pastKeys_.insert(key_);
  key_ = newArtworkRequestKey();
  if (!serverIds_.empty())
    core2::artwork_manager::instance().request_artwork_choices(serverIds_, key_);
}

void EditMetadataView::add_downloaded_artwork(int key, const core2::artwork_info_t& info) {
  if (key != key_) {
    // Every editor hears every report: only a file of this editor's own
    // earlier request is its to delete (nobody else will).
    if (pastKeys_.count(key) != 0) ArtworkCandidates::removeFile(info.file_path);
    return;
  }
  const ArtworkCandidates::Intake intake = candidates_.take(info);
  // Each change to candidates_ is repeated in the chooser at the same index, because
  // applyChanges() uses the chooser's selection to look up the candidate.
  switch (intake.outcome) {
    case ArtworkCandidates::Outcome::Appended:
      chooser_->addPixmap(QPixmap::fromImage(intake.image));
      break;
    case ArtworkCandidates::Outcome::Replaced:
      chooser_->replacePixmap(intake.index, QPixmap::fromImage(intake.image));
      break;
    case ArtworkCandidates::Outcome::Duplicate:
    case ArtworkCandidates::Outcome::Rejected:
      break;
  }
}

// Name and id go into song_ together, so readFields() later finds the field equal to album_name
// and keeps the id.
void EditMetadataView::on_album_activated(const QModelIndex& index) {
  const QString name = pickedEntry(index, song_.album_name, song_.album_id);
  album_->setText(name);
}

void EditMetadataView::on_artist_activated(const QModelIndex& index) {
  const QString name = pickedEntry(index, song_.artist_name, song_.artist_id);
  artist_->setText(name);
}

void EditMetadataView::readFields() {
  song_.title = name_->text().toStdString();
  const std::string artist = artist_->text().toStdString();
  // The comparison is exact, so a change of letter case alone also clears the id. Id 0 leaves it
  // to the library to find or make the artist.
  if (artist != song_.artist_name) {
    song_.artist_name = artist;
    song_.artist_id = 0;
  }
  const std::string album = album_->text().toStdString();
  if (album != song_.album_name) {
    song_.album_name = album;
    song_.album_id = 0;
  }
  song_.genre = genre_->text().toStdString();
  song_.year = parseNumber(year_->text());
  song_.track = parseNumber(track_->text());
  song_.disc_number = parseNumber(disc_->text());
}

void EditMetadataView::applyChanges() {
  readFields();
  // The artwork goes first: the artwork manager finds the songs by their
  // server ids, and an edit of the title or the artist drops the edited
  // song's own.
  core2::artwork_manager& artworks = core2::artwork_manager::instance();
  const int selected = chooser_->selectedIndex();
  if (selected >= 0 && selected < candidates_.size()) {
    // This stays set when the write below fails, so closing the editor then still spares the file
    // already handed to the artwork manager.
    appliedIndex_ = selected;
    artworks.set_user_artwork(candidates_.at(selected), serverIds_);
  }
  const int result = core2::collections_manager::instance().apply_song_edit(song_);
  if (result < 0) {
    // The fields, the record and the candidates stay for another try.
    showSaveFailed();
    return;
  }
  // The title or the artist changed: the web service's copy goes (the
  // record still names it by its old server id) and the new one comes.
  if (result > 0) core2::upload_edited_song(song_);
  artworks.cancel_artwork_choices(key_);
  reset();
  // Emitted last, after the state is cleared, since a listener may close the editor.
  Q_EMIT edit_applied();
}

void EditMetadataView::reset() {
  song_ = core2::song_metadata();
  serverIds_.clear();
  // appliedIndex_ must be read before it is set back to -1, or the applied file would go too. With
  // two candidates and appliedIndex_ 0, file 1 is deleted and file 0 stays.
  candidates_.discard(appliedIndex_);
  appliedIndex_ = -1;
  chooser_->clear();
}

void EditMetadataView::showSaveFailed() {
  // The status line is searched for in the whole window; an editor in a window without one shows
  // no message.
  BottomView* statusLine = window()->findChild<BottomView*>();
  if (statusLine != nullptr)
    statusLine->addMessage(1, QString::fromLatin1(kSaveFailedMessage), QPixmap());
}
