// The metadata editor offscreen against the real core (library, artwork
// manager, stand-in web service on 127.0.0.1) and renderer 1 on the
// headless ALSA file device: fields shown and applied, completers, names
// outside Latin-1, the artwork candidates and their files, request keys,
// the ids asked for candidates, a failed apply, and candidates served by
// the stand-in landing on the song row and at the service.
#include "edit_metadata_view.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QBuffer>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "artworks/artwork_manager.h"
#include "async_queue/async_queue.h"
#include "async_queue/tests/queue_probes.h"
#include "bottom_most_widget.h"
#include "bottom_view.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_home.h"
#include "double_view.h"
#include "gui_test.h"
#include "image_selector.h"
#include "label_edit_group.h"
#include "line_edit.h"
#include "music_library/collections_manager.h"
#include "music_player/music_player.h"
#include "open_metadata_editor.h"
#include "orm/sqlite3stmt.h"
#include "pixmap.h"
#include "player_core.h"
#include "push_button.h"
#include "scroll_area_view.h"
#include "web_service.h"
#include "with_dark_theme.h"

namespace {

void bindValue(orm::sqlite3stmt& s, int i, const char* v) { s.bind_text(i, v); }
void bindValue(orm::sqlite3stmt& s, int i, std::int64_t v) { s.bind_int64(i, v); }
void bindValue(orm::sqlite3stmt& s, int i, int v) { s.bind_int(i, v); }

// Runs one statement on the GUI thread's connection with its values bound.
template <typename... Values>
bool runSql(const std::string& sql, const Values&... values) {
  orm::sqlite3stmt statement(core2::dbo_manager::instance().dbo().db(), sql);
  int i = 0;
  (void)std::initializer_list<int>{(bindValue(statement, ++i, values), 0)...};
  const int result = statement.step();
  return result == 101 /* SQLITE_DONE */ || result == 100 /* SQLITE_ROW */;
}

core2::song_metadata songTitled(const QString& title) {
  std::vector<std::pair<std::int64_t, std::string>> rows;
  EXPECT_TRUE(core2::dbo_manager::instance().dbo().select_id_string_pairs(
      "SELECT song_id, song_title FROM songs", rows));
  core2::song_metadata song;
  for (const auto& row : rows) {
    if (row.second == title.toStdString())
      core2::collections_manager::instance().get_song(row.first, song);
  }
  return song;
}

core2::song_metadata reread(const core2::song_metadata& song) {
  core2::song_metadata out;
  core2::collections_manager::instance().get_song(song.id, out);
  return out;
}

class MetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_test::PlayerCore& player = gui_test::PlayerCore::get(gui_test::sampleSongs());
    ASSERT_TRUE(player.isValid());
    core_ = &player.core();
    ASSERT_EQ(core_->songCount(), 4);
    // The songs are announced to the service after the import has ended,
    // and its answer gives each its server id. Cases set server ids
    // themselves, so they start once that answer is stored.
    ASSERT_TRUE(gui_test::waitUntil(
        [] {
          std::int64_t unannounced = -1;
          EXPECT_TRUE(core2::dbo_manager::instance().dbo().select_first_int64(
              "SELECT COUNT(*) FROM songs WHERE song_server_id ISNULL", unannounced));
          return unannounced == 0;
        },
        60000));
    core2::testing::drain(core2::async_queue::instance());

    // The window the lists live in: a two-pane view over the status line.
    window_ = std::make_unique<QWidget>();
    window_->resize(1000, 600);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    pane_ = new DoubleView(window_.get(), nullptr);
    pane_->setSlideDuration(0);
    statusLine_ = new BottomView(window_.get());
    layout->addWidget(pane_, 1);
    layout->addWidget(statusLine_);
    auto* home = new ScrollAreaView;
    pane_->replaceCurrentView(home);
    ASSERT_TRUE(gui_test::showAndActivate(window_.get()));
  }

  static void TearDownTestSuite() { gui_test::PlayerCore::stop(); }

  EditMetadataView* open(const core2::song_metadata& song) {
    EditMetadataView* editor = openMetadataEditor(pane_, nullptr, song.id);
    if (editor != nullptr) gui_test::waitUntil([editor] { return editor->isVisible(); });
    return editor;
  }

  // A picture file in the artworks folder, as a download leaves it.
  QString picture(const QString& name, QColor colour, int side, bool stripe = false) {
    const QString path = core_->dataFolder() + QStringLiteral("/artworks/") + name;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    if (stripe) {
      for (int y = 0; y < side / 4; ++y)
        for (int x = 0; x < side; ++x) image.setPixel(x, y, qRgb(255, 255, 255));
    }
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  static core2::artwork_info_t info(const QString& path) {
    return {"http://127.0.0.1/art/" + QFileInfo(path).fileName().toStdString(), path.toStdString()};
  }

  WithDarkTheme theme_;
  std::unique_ptr<QWidget> window_;
  DoubleView* pane_ = nullptr;
  BottomView* statusLine_ = nullptr;
  gui_test::StartedCore* core_ = nullptr;
};

TEST_F(MetadataTest, FieldsShowTheSongAndApplyWithoutEditsKeepsIt) {
  core2::song_metadata song = songTitled(QStringLiteral("Caf\u00e9 au lait"));
  ASSERT_GT(song.id, 0);
  ASSERT_TRUE(
      runSql("UPDATE songs SET song_year = ?, song_track = ?, song_disc_number = ? "
             "WHERE song_id = ?",
             1900, 0, 0, song.id));
  song = reread(song);
  EditMetadataView* editor = open(song);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->nameGroup()->text(), QStringLiteral("Caf\u00e9 au lait"));
  EXPECT_EQ(editor->artistGroup()->text(), QStringLiteral("Zo\u00eb Kr\u00e4mer"));
  EXPECT_EQ(editor->albumGroup()->text(), QStringLiteral("\u00c9t\u00e9"));
  EXPECT_EQ(editor->genreGroup()->text(), QStringLiteral("Chanson"));
  EXPECT_EQ(editor->yearGroup()->text(), QString());
  EXPECT_EQ(editor->trackGroup()->text(), QString());
  EXPECT_EQ(editor->discGroup()->text(), QString());
  gui_test::saveGrab(window_.get(), QStringLiteral("metadata_editor_fields"));

  QSignalSpy applied(editor, &EditMetadataView::edit_applied);
  QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
  EXPECT_EQ(applied.count(), 1);
  const core2::song_metadata after = reread(song);
  EXPECT_EQ(after.year, 0);
  EXPECT_EQ(after.track, 0);
  EXPECT_EQ(after.title, song.title);
  EXPECT_EQ(after.album_id, song.album_id);
  EXPECT_EQ(after.artist_id, song.artist_id);

  // Year, track and disc as numbers; text that is none is 0.
  const struct {
    const char* year;
    const char* track;
    int storedYear;
    int storedTrack;
  } cases[] = {{"1999", "7", 1999, 7}, {"19x9", "-3", 0, 0}, {" 2001 ", "", 2001, 0}};
  for (const auto& c : cases) {
    editor = open(reread(song));
    ASSERT_NE(editor, nullptr);
    editor->yearGroup()->setText(QString::fromLatin1(c.year));
    editor->trackGroup()->setText(QString::fromLatin1(c.track));
    editor->applyChanges();
    EXPECT_EQ(reread(song).year, c.storedYear) << c.year;
    EXPECT_EQ(reread(song).track, c.storedTrack) << c.track;
  }
}

TEST_F(MetadataTest, TextsOutsideLatin1RoundTrip) {
  for (const QString& title : {QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"),
                               QString::fromUtf8("Night Drive \xf0\x9f\x9a\x97")}) {
    const core2::song_metadata song = songTitled(title);
    ASSERT_GT(song.id, 0) << title.toStdString();
    EditMetadataView* editor = open(song);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameGroup()->text(), title);
    editor->applyChanges();
    const core2::song_metadata after = reread(song);
    EXPECT_EQ(after.title, song.title);
    EXPECT_EQ(after.artist_name, song.artist_name);
    EXPECT_EQ(after.album_name, song.album_name);
    editor = open(after);
    EXPECT_EQ(editor->nameGroup()->text(), title);
    EXPECT_EQ(editor->artistGroup()->text(), QString::fromStdString(song.artist_name));
  }
}

TEST_F(MetadataTest, CompleterAlbumKeepsItsIdAndNewNamesAreFoundOrMade) {
  const core2::song_metadata target = songTitled(QStringLiteral("Plain Song"));
  const core2::song_metadata song = songTitled(QStringLiteral("Caf\u00e9 au lait"));
  ASSERT_GT(target.album_id, 0);
  EditMetadataView* editor = open(song);
  ASSERT_NE(editor, nullptr);

  // Typing part of a name offers the library's album; picking it keeps
  // its id.
  LineEdit* field = editor->albumGroup()->edit();
  field->setFocus();
  field->setText(QString());
  gui_test::typeText(field, QStringLiteral("synth"));
  QCompleter* completer = editor->albumGroup()->completer();
  ASSERT_NE(completer, nullptr);
  ASSERT_TRUE(gui_test::waitUntil([completer] { return completer->popup()->isVisible(); }));
  gui_test::saveGrab(window_.get(), QStringLiteral("metadata_editor_completer"));
  ASSERT_TRUE(gui_test::clickRow(completer->popup(), 0));
  EXPECT_EQ(editor->albumGroup()->text(), QStringLiteral("Synthwave Nights"));
  EXPECT_EQ(editor->song().album_id, target.album_id);
  editor->applyChanges();
  EXPECT_EQ(reread(song).album_id, target.album_id);

  // A new name makes an album; the same name in other letter case (for a
  // song of the same artist) finds it.
  editor = open(reread(song));
  editor->albumGroup()->setText(QStringLiteral("Brand New \u00c4ra"));
  editor->applyChanges();
  const core2::song_metadata made = reread(song);
  EXPECT_EQ(made.album_name, "Brand New \u00c4ra");
  EXPECT_NE(made.album_id, target.album_id);
  EXPECT_GT(made.album_id, 0);

  const core2::song_metadata night = songTitled(QString::fromUtf8("Night Drive \xf0\x9f\x9a\x97"));
  editor = open(night);
  editor->artistGroup()->setText(QString::fromStdString(song.artist_name));
  editor->albumGroup()->setText(QStringLiteral("brand new \u00e4RA"));
  editor->applyChanges();
  EXPECT_EQ(reread(night).album_id, made.album_id);
}

TEST_F(MetadataTest, CandidateIntakeChoiceAndFiles) {
  core2::song_metadata song = songTitled(QStringLiteral("Plain Song"));
  ASSERT_TRUE(
      runSql("UPDATE songs SET song_server_id = ? WHERE song_id = ?", "srv-plain", song.id));
  song = reread(song);

  // Three files, one a smaller copy of the first: two are kept, the copy
  // is deleted.
  EditMetadataView* editor = open(song);
  const QString red = picture(QStringLiteral("red.png"), Qt::red, 40);
  const QString blue = picture(QStringLiteral("blue.png"), Qt::blue, 40);
  const QString smallRed = picture(QStringLiteral("small_red.png"), Qt::red, 20);
  const int key = editor->artworkRequestKey();
  for (const QString& path : {red, blue, smallRed}) editor->add_downloaded_artwork(key, info(path));
  EXPECT_EQ(editor->candidates().size(), 2);
  EXPECT_EQ(editor->chooser()->strip()->count(), 2);
  EXPECT_TRUE(QFile::exists(red));
  EXPECT_TRUE(QFile::exists(blue));
  EXPECT_FALSE(QFile::exists(smallRed));
  // A larger copy takes the place of the smaller; a file that is no image
  // goes; an answer under another key is dropped (and its file deleted).
  const QString bigBlue = picture(QStringLiteral("big_blue.png"), Qt::blue, 80);
  editor->add_downloaded_artwork(key, info(bigBlue));
  EXPECT_EQ(editor->candidates().size(), 2);
  EXPECT_EQ(QString::fromStdString(editor->candidates().at(1).file_path), bigBlue);
  EXPECT_FALSE(QFile::exists(blue));
  const QString garbage = core_->dataFolder() + QStringLiteral("/artworks/garbage.png");
  {
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no picture");
  }
  editor->add_downloaded_artwork(key, info(garbage));
  EXPECT_FALSE(QFile::exists(garbage));
  // An answer for this editor's earlier request is dropped and its file
  // deleted; one for another editor's request is not this editor's file.
  const QString stale = picture(QStringLiteral("stale.png"), Qt::green, 40);
  const int pastKey = key;
  editor->setSong(song);
  EXPECT_NE(editor->artworkRequestKey(), pastKey);
  EXPECT_EQ(editor->candidates().size(), 0);
  EXPECT_FALSE(QFile::exists(red));  // not applied: gone with the reset
  editor->add_downloaded_artwork(pastKey, info(stale));
  EXPECT_EQ(editor->candidates().size(), 0);
  EXPECT_FALSE(QFile::exists(stale));
  const QString foreign = picture(QStringLiteral("foreign.png"), Qt::green, 40);
  editor->add_downloaded_artwork(editor->artworkRequestKey() + 1000, info(foreign));
  EXPECT_TRUE(QFile::exists(foreign));
  EXPECT_EQ(editor->candidates().size(), 0);
  const QString red2 = picture(QStringLiteral("red2.png"), Qt::red, 40);
  editor->add_downloaded_artwork(editor->artworkRequestKey(), info(red2));
  const QString bigBlue2 = picture(QStringLiteral("big_blue2.png"), Qt::blue, 80);
  editor->add_downloaded_artwork(editor->artworkRequestKey(), info(bigBlue2));
  ASSERT_EQ(editor->candidates().size(), 2);

  // No click: Apply gives the song the first candidate; the rest go.
  editor->applyChanges();
  EXPECT_EQ(QString::fromStdString(reread(song).artwork_filename), red2);
  EXPECT_TRUE(QFile::exists(red2));
  EXPECT_FALSE(QFile::exists(bigBlue2));

  // A click on the second image: Apply gives the song that one.
  editor = open(reread(song));
  const QString green = picture(QStringLiteral("green.png"), Qt::green, 40);
  const QString striped = picture(QStringLiteral("striped.png"), Qt::green, 40, true);
  for (const QString& path : {green, striped})
    editor->add_downloaded_artwork(editor->artworkRequestKey(), info(path));
  ASSERT_EQ(editor->candidates().size(), 2);
  editor->chooser()->resize(400, 200);
  ASSERT_TRUE(gui_test::waitUntil(
      [editor] { return editor->chooser()->strip()->pixmapAt(1)->isVisible(); }));
  Pixmap* second = editor->chooser()->strip()->pixmapAt(1);
  QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, second->rect().center());
  EXPECT_EQ(editor->chooser()->selectedIndex(), 1);
  editor->applyChanges();
  EXPECT_EQ(QString::fromStdString(reread(song).artwork_filename), striped);
  EXPECT_FALSE(QFile::exists(green));

  // Closing without Apply deletes every candidate file.
  editor = open(reread(song));
  const QString one = picture(QStringLiteral("one.png"), Qt::yellow, 40);
  const QString two = picture(QStringLiteral("two.png"), Qt::magenta, 40);
  for (const QString& path : {one, two})
    editor->add_downloaded_artwork(editor->artworkRequestKey(), info(path));
  ASSERT_EQ(editor->candidates().size(), 2);
  window_.reset();
  EXPECT_FALSE(QFile::exists(one));
  EXPECT_FALSE(QFile::exists(two));
  EXPECT_TRUE(QFile::exists(striped));
}

// A new title drops the song's server id; the chosen artwork, found by
// that id, still reaches the edited song.
TEST_F(MetadataTest, ChosenArtworkReachesASongWhoseTitleChanged) {
  core2::song_metadata song = songTitled(QStringLiteral("Plain Song"));
  ASSERT_TRUE(
      runSql("UPDATE songs SET song_server_id = ? WHERE song_id = ?", "srv-plain", song.id));
  EditMetadataView* editor = open(reread(song));
  const QString cover = picture(QStringLiteral("retitled.png"), Qt::cyan, 40);
  editor->add_downloaded_artwork(editor->artworkRequestKey(), info(cover));
  ASSERT_EQ(editor->candidates().size(), 1);
  editor->nameGroup()->setText(QStringLiteral("Plain Song (remastered)"));
  editor->applyChanges();
  const core2::song_metadata after = reread(song);
  EXPECT_EQ(after.title, "Plain Song (remastered)");
  EXPECT_EQ(QString::fromStdString(after.artwork_filename), cover);
  EXPECT_TRUE(QFile::exists(cover));
  runSql("UPDATE songs SET song_title = ? WHERE song_id = ?", "Plain Song", song.id);
}

// Request keys come from one counter: an editor made where a deleted one
// was never reuses its keys, so late answers for the old one are dropped.
TEST_F(MetadataTest, RequestKeysAreNeverReused) {
  const core2::song_metadata song = songTitled(QStringLiteral("Plain Song"));
  std::vector<int> keys;
  for (int i = 0; i < 3; ++i) {
    auto editor = std::make_unique<EditMetadataView>();
    keys.push_back(editor->artworkRequestKey());
    editor->setSong(song);
    keys.push_back(editor->artworkRequestKey());
    editor->setSong(song);
    keys.push_back(editor->artworkRequestKey());
  }
  std::vector<int> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (int key : keys) EXPECT_GT(key, 0);
}

TEST_F(MetadataTest, OnlyKnownServerIdsAreAskedForCandidates) {
  core2::song_metadata night = songTitled(QString::fromUtf8("Night Drive \xf0\x9f\x9a\x97"));
  core2::song_metadata plain = songTitled(QStringLiteral("Plain Song"));
  ASSERT_EQ(night.album_id, plain.album_id);
  // (server ids of the song, of its album mate) -> ids asked
  const struct {
    const char* own;
    const char* mate;
    std::vector<std::string> asked;
  } cases[] = {{"", "srv-mate", {"srv-mate"}},
               {"srv-own", "srv-mate", {"srv-own", "srv-mate"}},
               {"srv-own", "", {"srv-own"}},
               {"srv-same", "srv-same", {"srv-same"}},
               {"", "", {}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(runSql("UPDATE songs SET song_server_id = ? WHERE song_id = ?", c.own, night.id));
    ASSERT_TRUE(runSql("UPDATE songs SET song_server_id = ? WHERE song_id = ?", c.mate, plain.id));
    EditMetadataView editor;
    editor.setSong(reread(night));
    EXPECT_EQ(editor.serverIds(), c.asked) << c.own << " " << c.mate;
  }
}

TEST_F(MetadataTest, FailedApplyKeepsTheFieldsAndSaysSoOnce) {
  const core2::song_metadata song = songTitled(QStringLiteral("Plain Song"));
  EditMetadataView* editor = open(song);
  ASSERT_NE(editor, nullptr);
  editor->nameGroup()->setText(QStringLiteral("Plain Song (live)"));
  editor->yearGroup()->setText(QStringLiteral("2004"));
  // The song row cannot be written while this trigger exists.
  ASSERT_TRUE(
      runSql("CREATE TEMP TRIGGER refuse_song_update BEFORE UPDATE ON songs "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  QSignalSpy applied(editor, &EditMetadataView::edit_applied);
  editor->applyChanges();
  EXPECT_EQ(applied.count(), 0);
  EXPECT_EQ(editor->nameGroup()->text(), QStringLiteral("Plain Song (live)"));
  EXPECT_EQ(editor->yearGroup()->text(), QStringLiteral("2004"));
  EXPECT_EQ(editor->song().id, song.id);
  EXPECT_EQ(statusLine_->messages().count(QStringLiteral("Unable to save tags")), 1);
  EXPECT_EQ(reread(song).title, "Plain Song");
  EXPECT_TRUE(gui_test::waitUntil([this] {
    return statusLine_->statusLine()->text() == QStringLiteral("Unable to save tags") &&
           !statusLine_->statusLine()->isSliding();
  }));
  gui_test::saveGrab(window_.get(), QStringLiteral("metadata_editor_save_failed"));

  // Once the library can write again, Apply in the same editor works.
  ASSERT_TRUE(runSql("DROP TRIGGER refuse_song_update"));
  editor->applyChanges();
  EXPECT_EQ(applied.count(), 1);
  EXPECT_EQ(reread(song).title, "Plain Song (live)");
  EXPECT_EQ(reread(song).year, 2004);
  EXPECT_EQ(statusLine_->messages().count(QStringLiteral("Unable to save tags")), 1);
  runSql("UPDATE songs SET song_title = ? WHERE song_id = ?", "Plain Song", song.id);
}

// The stand-in serves two pictures for the song and its album mate (and a
// larger copy of one): the editor shows two, and the one clicked lands on
// the song row and at the service as the preference.
TEST_F(MetadataTest, CandidatesServedByTheStandIn) {
  core2::song_metadata night = songTitled(QString::fromUtf8("Night Drive \xf0\x9f\x9a\x97"));
  core2::song_metadata plain = songTitled(QStringLiteral("Plain Song"));
  ASSERT_TRUE(
      runSql("UPDATE songs SET song_server_id = ? WHERE song_id = ?", "srv-night", night.id));
  ASSERT_TRUE(
      runSql("UPDATE songs SET song_server_id = ? WHERE song_id = ?", "srv-plain", plain.id));
  auto png = [](QColor colour, int side, bool stripe) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    for (int y = 0; stripe && y < side / 3; ++y)
      for (int x = 0; x < side; ++x) image.setPixel(x, y, qRgb(240, 200, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
  };
  picojson::array art, artworks;
  const struct {
    const char* name;
    const char* serverId;
    QColor colour;
    int side;
    bool stripe;
  } served[] = {{"dusk.png", "srv-night", QColor(40, 30, 120), 120, true},
                {"dusk_small.png", "srv-night", QColor(40, 30, 120), 60, true},
                {"dawn.png", "srv-plain", QColor(200, 90, 40), 120, false}};
  for (const auto& s : served) {
    picojson::object a;
    a["name"] = picojson::value(std::string(s.name));
    a["contentType"] = picojson::value(std::string("image/png"));
    a["data"] = picojson::value(png(s.colour, s.side, s.stripe));
    art.push_back(picojson::value(a));
    picojson::object w;
    w["serverId"] = picojson::value(std::string(s.serverId));
    w["art"] = picojson::value(std::string(s.name));
    w["width"] = picojson::value(double(s.side));
    w["height"] = picojson::value(double(s.side));
    artworks.push_back(picojson::value(w));
  }
  picojson::object seed;
  seed["art"] = picojson::value(art);
  seed["artworks"] = picojson::value(artworks);
  std::string error;
  ASSERT_TRUE(core_->service().state().seed(picojson::value(seed), &error)) << error;

  // Requests carry the device's user id, which a device login would have
  // stored: this device is one the service knows.
  core_->service().state().add_device("device-under-test");
  core2::settings_store::instance().set_string(core2::settings_keys::user_id, "device-under-test",
                                               false);
  EditMetadataView* editor = open(reread(plain));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->serverIds(), (std::vector<std::string>{"srv-plain", "srv-night"}));
  ASSERT_TRUE(gui_test::waitUntil([editor] { return editor->candidates().size() == 2; }, 30000));
  // The end of the list comes last; nothing more arrives after it.
  ASSERT_TRUE(gui_test::waitUntil(
      [editor] {
        return !core2::artwork_manager::instance().has_choice(editor->artworkRequestKey());
      },
      30000));
  EXPECT_EQ(editor->candidates().size(), 2);
  EXPECT_EQ(editor->chooser()->strip()->count(), 2);
  gui_test::saveGrab(editor, QStringLiteral("metadata_editor_candidates"));

  Pixmap* second = editor->chooser()->strip()->pixmapAt(1);
  QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, second->rect().center());
  const core2::artwork_info_t chosen = editor->candidates().at(1);
  const core2::artwork_info_t other = editor->candidates().at(0);
  const std::int64_t before = core_->service().state().count("artwork_preferences");
  editor->applyChanges();
  EXPECT_EQ(reread(night).artwork_filename, chosen.file_path);
  EXPECT_EQ(reread(plain).artwork_filename, chosen.file_path);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(chosen.file_path)));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(other.file_path)));
  EXPECT_TRUE(gui_test::waitUntil(
      [&] { return core_->service().state().count("artwork_preferences") >= before + 2; }, 30000));
}

}  // namespace
