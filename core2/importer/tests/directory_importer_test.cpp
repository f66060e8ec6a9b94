#include "importer/directory_importer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "async_queue/async_queue.h"
#include "audioplayer/bounded_media_open.h"
#include "audioplayer/testing/unfinished_download.h"
#include "core/dbo_manager.h"
#include "core/testing/started_library.h"
#include "core_facade/cleaner.h"
#include "dbschema/db_schema.h"
#include "dbschema/tests/library_db.h"
#include "importer/batch_reader.h"
#include "importer/content_hash.h"
#include "importer/device_importer.h"
#include "importer/importer_manager.h"
#include "importer/song_stream.h"
#include "importer/taglib_holder.h"
#include "importer/tests/broken_audio.h"
#include "importer/tests/durable_vfs.h"
#include "importer/tests/tag_fixture.h"
#include "music_library/fuzzy_manager.h"
#include "synchronization/synchronization_manager.h"
#include "uploads/upload_listener.h"
#include "utils/testing/read_bytes.h"
#include "utils/testing/wait_until.h"
#include "web_service.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;
using std::chrono::milliseconds;

// What one importer's callbacks told.
struct import_journal {
  std::mutex lock;
  std::vector<std::pair<int, int>> done;
  std::atomic<int> progress_calls{0};

  import_progress_callback progress() {
    return [this](int) { ++progress_calls; };
  }
  import_done_callback finished() {
    return [this](int queued, int examined) {
      std::lock_guard<std::mutex> hold(lock);
      done.emplace_back(queued, examined);
    };
  }
  std::size_t done_count() {
    std::lock_guard<std::mutex> hold(lock);
    return done.size();
  }
  std::pair<int, int> last_done() {
    std::lock_guard<std::mutex> hold(lock);
    return done.empty() ? std::make_pair(-1, -1) : done.back();
  }
};

class DirectoryImporterTest : public testing::started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    // The layer above the importer: the cleaner hears an import's end, the
    // songs it found in place and the end of the uploads that follow, as
    // the core facade wires it.
    importer_manager::instance().set_listener(&cleaner::instance());
    upload_listener::slot().set(&cleaner::instance());
    fs::create_directories(dir_.path() / "artworks");
    testing::set_reader_settings((dir_.path() / "artworks").string());
    settings_store& s = settings_store::instance();
    s.set_string(settings_keys::recently_added_playlist_name, "Recently Added", false);
    s.set_string(settings_keys::harmovanta_path, dir_.path().string(), false);
    s.set_string(settings_keys::fuzzy_search_directory, (dir_.path() / "search").string(), false);
    s.set_string(settings_keys::fuzzy_search_filename, "fuzzy.dat", false);
    stand_in::web_service_options options;
    server_ = std::make_unique<stand_in::web_service>(options);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
    s.set_string(settings_keys::server_url, server_->url("/service.php"), false);
    music_ = (dir_.path() / "music").string();
    fs::create_directories(music_);
  }

  void TearDown() override {
    importer_manager::instance().shutdown();
    async_queue::instance().stop();
    importer_manager::instance().set_listener(nullptr);
    upload_listener::slot().set(nullptr);
  }

  // `count` copies of the MP3 seed in `folder` (under the music folder).
  std::vector<std::string> make_files(int count, const std::string& folder = "",
                                      const std::string& ext = "mp3") {
    const fs::path where = folder.empty() ? fs::path(music_) : fs::path(music_) / folder;
    fs::create_directories(where);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      const std::string path = (where / ("song" + std::to_string(i) + "." + ext)).string();
      fs::copy_file(testing::seed_path(ext), path, fs::copy_option::overwrite_if_exists);
      paths.push_back(path);
    }
    return paths;
  }

  // Runs one import of `roots` and waits for its end.
  std::pair<int, int> import(importer& imp, std::vector<std::string> roots, int batch = 100,
                             std::vector<std::string> excluded = {}) {
    const std::size_t before = journal_.done_count();
    imp.set_callbacks(journal_.progress(), journal_.finished());
    imp.add_source(std::unique_ptr<media_source>(
        new directories_tree_source(std::move(roots), batch, std::move(excluded))));
    EXPECT_TRUE(imp.start());
    EXPECT_TRUE(testing::wait_until([&] { return journal_.done_count() > before; }));
    return journal_.last_done();
  }

  std::int64_t songs() { return number("SELECT COUNT(*) FROM songs"); }

  // Imports the music folder once; a run that does not end is stuck in a
  // read nothing ends (stopping would wait for good too): the process
  // ends with `failure`.
  void import_or_exit(importer& imp, const char* failure) {
    imp.set_callbacks(journal_.progress(), journal_.finished());
    imp.add_source(std::unique_ptr<media_source>(new directories_tree_source({music_}, 100, {})));
    ASSERT_TRUE(imp.start());
    if (!testing::wait_until([&] { return journal_.done_count() == 1; }, milliseconds(20000))) {
      ADD_FAILURE() << failure;
      std::_Exit(1);
    }
  }

  std::unique_ptr<stand_in::web_service> server_;
  std::string music_;
  import_journal journal_;
};

TEST_F(DirectoryImporterTest, NewUnchangedAndTouchedFiles) {
  const std::vector<std::string> files = make_files(250);
  directory_importer imp;

  EXPECT_EQ(import(imp, {music_}), std::make_pair(250, 250));
  EXPECT_EQ(journal_.progress_calls, 3);  // 100, 100, 50
  EXPECT_EQ(songs(), 250);
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs WHERE song_title = 'song7'"), 1);

  EXPECT_EQ(import(imp, {music_}), std::make_pair(0, 250));
  EXPECT_EQ(journal_.progress_calls, 3);
  EXPECT_EQ(songs(), 250);

  const std::string touched = files[42];
  const std::int64_t id = number({"SELECT song_id FROM songs WHERE song_filename = ?", {touched}});
  const std::int64_t stored =
      number({"SELECT song_last_modify_date FROM songs WHERE song_id = ?", {id}});
  testing::generic_tags retitled;
  retitled.title = "Retitled";
  testing::write_generic_tags(touched, retitled);
  struct utimbuf later {
    static_cast<time_t>(stored + 60), static_cast<time_t>(stored + 60)
  };
  ASSERT_EQ(::utime(touched.c_str(), &later), 0);

  EXPECT_EQ(import(imp, {music_}), std::make_pair(1, 250));
  EXPECT_EQ(songs(), 250);
  EXPECT_EQ(number({"SELECT song_last_modify_date FROM songs WHERE song_id = ?", {id}}),
            stored + 60);
  EXPECT_EQ(texts({"SELECT song_title FROM songs WHERE song_id = ?", {id}}),
            std::vector<std::string>{"Retitled"});
}

// Batches written back to back share a rebuild of Recently Added; after
// the import it holds the newest songs all the same, newest first, and
// its count says so.
TEST_F(DirectoryImporterTest, RecentlyAddedHoldsTheNewestSongsOnceTheImportEnds) {
  make_files(130);
  directory_importer imp;
  EXPECT_EQ(import(imp, {music_}, 10), std::make_pair(130, 130));
  const std::vector<std::string> newest =
      texts("SELECT song_id FROM songs ORDER BY song_id DESC LIMIT 50");
  ASSERT_EQ(newest.size(), 50u);
  EXPECT_EQ(texts("SELECT pls_song_id FROM playlist_songs JOIN playlists ON pls_playlist_id = "
                  "playlist_id WHERE playlist_name = 'Recently Added' ORDER BY pls_song_order"),
            newest);
  EXPECT_EQ(number("SELECT playlist_song_count FROM playlists WHERE playlist_name = "
                   "'Recently Added'"),
            50);
}

// Folders are walked breadth first; excluded folders met on the way and
// linked folders are not entered; a root file is examined whatever its
// extension; unsupported files are passed over.
TEST_F(DirectoryImporterTest, WalkPicksSupportedFilesBreadthFirst) {
  make_files(1, "a/deep");
  make_files(2, "skipped");
  make_files(1, "");
  make_files(1, "b", "flac");
  std::ofstream(music_ + "/notes.txt") << "not music";
  std::ofstream(music_ + "/loose.bin") << "a root file";
  fs::create_directory_symlink(music_ + "/a", music_ + "/linked");
  fs::create_directory_symlink(music_ + "/a", music_ + "/linked.mp3");
  fs::create_symlink(music_ + "/song0.mp3", music_ + "/alias.mp3");

  directory_importer imp;
  // linked.mp3 leads to a folder: an unknown file, not a candidate.
  // loose.bin is examined but, no audio, never stored.
  EXPECT_EQ(import(imp, {music_ + "/loose.bin", music_}, 1, {music_ + "/skipped"}),
            std::make_pair(4, 5));
  // loose.bin is no audio: queued, but its row is never stored.
  EXPECT_EQ(texts("SELECT song_filename FROM songs ORDER BY song_filename"),
            (std::vector<std::string>{music_ + "/a/deep/song0.mp3", music_ + "/alias.mp3",
                                      music_ + "/b/song0.flac", music_ + "/song0.mp3"}));
}

// Links named like songs that lead to a FIFO or a device, and such files
// themselves, as entries and as roots: never opened (the tag reader would
// wait or read for good), so the import ends.
TEST_F(DirectoryImporterTest, FifosAndDevicesBehindSongNamesAreNeverRead) {
  make_files(1);
  const std::string fifo = (dir_.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((music_ + "/named.mp3").c_str(), 0600), 0);
  fs::create_symlink(fifo, music_ + "/fifo.mp3");
  fs::create_symlink("/dev/zero", music_ + "/zero.mp3");
  fs::create_symlink("/dev/urandom", music_ + "/random.flac");
  fs::create_symlink(music_ + "/nowhere.mp3", music_ + "/dangling.mp3");

  directory_importer imp;
  imp.set_callbacks(journal_.progress(), journal_.finished());
  imp.add_source(std::unique_ptr<media_source>(
      new directories_tree_source({music_ + "/fifo.mp3", music_ + "/named.mp3", music_}, 100, {})));
  ASSERT_TRUE(imp.start());
  if (!testing::wait_until([&] { return journal_.done_count() == 1; }, milliseconds(20000))) {
    // The worker is stuck in a read that nothing ends: stopping would
    // wait for good too.
    ADD_FAILURE() << "the import hangs on a FIFO or a device";
    std::_Exit(1);
  }
  EXPECT_EQ(journal_.last_done(), std::make_pair(1, 1));
  EXPECT_EQ(texts("SELECT song_filename FROM songs"),
            std::vector<std::string>{music_ + "/song0.mp3"});
}

// Runs `imp.stop()` on a thread of its own and tells when it has returned.
class stopper {
 public:
  explicit stopper(importer& imp)
      : _thread([this, &imp] {
          imp.stop();
          _returned = true;
        }) {}
  ~stopper() { _thread.join(); }
  bool returned() const { return _returned; }

 private:
  std::atomic<bool> _returned{false};
  std::thread _thread;
};

// A stop asked for while a batch is read ends the read before the batch's
// next file: each reading thread opens no file after the stop. (Every
// thread that opens a file from the third on is held until the stop, so at
// most one file per reading thread is open when it comes.)
TEST_F(DirectoryImporterTest, AStopEndsTheReadBeforeTheNextFile) {
  make_files(40);
  directory_importer imp;
  std::atomic<int> opened{0};
  taglib_holder::instance().set_opened_hook([&](const std::string&) {
    if (++opened >= 3) {
      EXPECT_TRUE(testing::wait_until([&] { return imp.stop_requested(); }));
    }
  });
  imp.set_callbacks(journal_.progress(), journal_.finished());
  imp.add_source(std::unique_ptr<media_source>(new directories_tree_source({music_}, 100, {})));
  ASSERT_TRUE(imp.start());
  ASSERT_TRUE(testing::wait_until([&] { return opened >= 3; }));
  {
    stopper stop(imp);
    ASSERT_TRUE(testing::wait_until([&] { return stop.returned(); }));
  }
  taglib_holder::instance().set_opened_hook({});
  EXPECT_LE(opened, static_cast<int>(2 + batch_reader::default_threads()))
      << "files were read after the stop";
  EXPECT_EQ(songs(), 0);
  EXPECT_EQ(journal_.done_count(), 0u);
}

// A stop asked for while TagLib scans a huge file for audio it does not
// hold (an ID3 mark, then 4 GiB of nothing) cuts the scan short: the stop
// returns within a second.
TEST_F(DirectoryImporterTest, AStopCutsTheScanOfAHugeFileShort) {
  const std::string huge = music_ + "/huge.mp3";
  {
    std::ofstream out(huge, std::ios::binary);
    out << "ID3";
  }
  ASSERT_EQ(::truncate(huge.c_str(), 4LL << 30), 0);  // sparse: no disk used
  directory_importer imp;
  std::atomic<bool> opened{false};
  taglib_holder::instance().set_opened_hook([&](const std::string& path) {
    if (path != huge) return;
    opened = true;
    EXPECT_TRUE(testing::wait_until([&] { return imp.stop_requested(); }));
  });
  imp.set_callbacks(journal_.progress(), journal_.finished());
  imp.add_source(std::unique_ptr<media_source>(new directories_tree_source({music_}, 100, {})));
  ASSERT_TRUE(imp.start());
  ASSERT_TRUE(testing::wait_until([&] { return opened.load(); }));
  {
    stopper stop(imp);
    const bool returned = testing::wait_until([&] { return stop.returned(); }, milliseconds(1000));
    EXPECT_TRUE(returned) << "the stop waits for the scan of the whole file";
  }
  taglib_holder::instance().set_opened_hook({});
  EXPECT_EQ(songs(), 0);
}

// A song file swapped for a FIFO between the reader's check and its read
// (the window held open here by the reader's hook) is read as the file
// that was checked: the import ends, with that file's tags and hash.
TEST_F(DirectoryImporterTest, AFileSwappedForAFifoAfterItsCheckIsReadAsChecked) {
  const std::string path = make_files(1)[0];
  testing::generic_tags tags;
  tags.title = "Checked";
  testing::write_generic_tags(path, tags);
  const std::uint32_t hash = get_song_hash(path);
  const std::string fifo = (dir_.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  taglib_holder::instance().set_opened_hook([&](const std::string& opened) {
    if (opened == path) {
      EXPECT_EQ(::rename(fifo.c_str(), path.c_str()), 0);
    }
  });

  directory_importer imp;
  import_or_exit(imp, "the import hangs on the FIFO swapped in");
  taglib_holder::instance().set_opened_hook({});
  EXPECT_EQ(texts("SELECT song_title FROM songs"), std::vector<std::string>{"Checked"});
  EXPECT_EQ(number("SELECT song_content_hash FROM songs"), static_cast<std::int32_t>(hash));
}

// A song name linked to a regular-looking file that blocks on read (the
// kernel's log) is no song, and the import ends.
TEST_F(DirectoryImporterTest, ALinkToAFileThatBlocksOnReadIsNoSong) {
  make_files(1);
  fs::create_symlink("/proc/kmsg", music_ + "/kmsg.mp3");
  directory_importer imp;
  import_or_exit(imp, "the import hangs on a file that blocks on read");
  EXPECT_EQ(texts("SELECT song_filename FROM songs"),
            std::vector<std::string>{music_ + "/song0.mp3"});
}

// A folder holding the file of a pre-allocated download (an ID3v2 header
// announcing a tag of 10 MB, then zeros to 2 GiB) beside a song: the import
// ends, having read a bounded part of that file, and holds the song alone.
TEST_F(DirectoryImporterTest, AnUnfinishedDownloadIsSkippedAndTheSongBesideItImported) {
  const std::string good = make_files(1)[0];
  ASSERT_TRUE(testing::write_unfinished_download(music_ + "/x.mp3", 10000000));
  const std::int64_t before = testing::process_read_bytes();
  ASSERT_GE(before, 0);
  directory_importer imp;
  import_or_exit(imp, "the import is held by the unfinished download");
  EXPECT_LE(testing::process_read_bytes() - before,
            kMaxTagReadBytes + kMaxOpenHeadBytes + kMaxStreamInfoBytes + (16 << 20));
  EXPECT_EQ(texts("SELECT song_filename FROM songs"), std::vector<std::string>{good});
}

// A folder of songs whose lengths TagLib gets wrong: an Ogg stream whose
// last page names a wrong granule (TagLib: -2,147,483 s), an MP3 with 16 MiB
// of zeros before its first frame (once left out though the player plays
// it) and one with a megabyte of zeros after its first frames (TagLib:
// 265 s). All are imported; the Ogg song without a length, the MP3 songs
// with the length their frames play, none with a negative one.
TEST_F(DirectoryImporterTest, SongsWhoseLengthTagLibGetsWrongAreImportedWithTheirOwn) {
  make_files(1);
  const std::string ogg = music_ + "/granule.ogg";
  fs::copy_file(testing::seed_path("ogg"), ogg);
  ASSERT_TRUE(testing::set_last_ogg_granule(ogg, 100000000000));
  const std::string stream = testing::mpeg_stream_of_one_bitrate(84);  // 3.024 s
  ASSERT_TRUE(testing::write_file(music_ + "/zeros_first.mp3",
                                  testing::with_zeros(stream, {{0, kMaxMpegZeroBytes}})));
  ASSERT_TRUE(testing::write_file(music_ + "/zeros_inside.mp3",
                                  testing::with_zeros(stream, {{2 * 144, 1 << 20}})));
  directory_importer imp;
  EXPECT_EQ(import(imp, {music_}), std::make_pair(4, 4));
  EXPECT_EQ(texts("SELECT song_title || ' ' || song_duration FROM songs ORDER BY song_title"),
            (std::vector<std::string>{"granule 0", "song0 2000", "zeros_first 3000",
                                      "zeros_inside 3000"}));
}

// A file replaced by another whose modification time is older (a backup
// restored with its time) is read again, as is a newer one.
// A power cut during an import, which commits its batches without syncing
// them: what the disk holds after it (every write since each file's last
// sync lost) opens whole and holds every song committed before the last
// checkpoint. A checkpoint comes every thousand pages of log or so; here
// another connection makes one after the third batch.
TEST_F(DirectoryImporterTest, APowerCutLeavesAWholeLibraryWithTheSongsOfItsLastCheckpoint) {
  make_files(500);
  // The importer's worker opens its connection through it. It outlives
  // the test: connections of the core's threads may close through it at
  // the very end of the process.
  testing::durable_vfs& vfs = *new testing::durable_vfs;
  auto open = [](const std::string& path, const char* vfs_name) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, vfs_name);
    return std::unique_ptr<sqlite3, int (*)(sqlite3*)>(raw, sqlite3_close);
  };
  auto checkpointer = open(dir_.file("harmovanta.db"), nullptr);
  std::atomic<int> committed{0};      // songs of the batches committed so far, at most
  std::atomic<int> at_checkpoint{0};  // songs committed when the database was last synced
  vfs.on_database_sync([&](const std::string&) { at_checkpoint = committed.load(); });
  const fs::path cut = dir_.path() / "after-the-cut";
  fs::create_directories(cut);
  int cut_committed = 0, cut_checkpoint = 0;
  directory_importer imp;
  imp.set_callbacks(
      [&](int) {
        // After a batch's commit, on the worker: nothing is being written.
        committed += 50;
        if (committed == 150)
          sqlite3_exec(checkpointer.get(), "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr,
                       nullptr);
        if (committed == 400) {
          cut_committed = committed;
          cut_checkpoint = at_checkpoint;
          vfs.cut_power(cut);
        }
      },
      journal_.finished());
  imp.add_source(std::unique_ptr<media_source>(new directories_tree_source({music_}, 50, {})));
  ASSERT_TRUE(imp.start());
  ASSERT_TRUE(testing::wait_until([&] { return journal_.done_count() == 1; }));
  ASSERT_EQ(cut_committed, 400);
  ASSERT_GE(cut_checkpoint, 150) << "no checkpoint before the cut: nothing to show";

  // The library as the disk holds it, opened without the simulation.
  auto db = open((cut / "harmovanta.db").string(), "unix");
  ASSERT_NE(nullptr, db);
  auto first = [&](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string value = "(none)";
    if (sqlite3_prepare_v2(db.get(), sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
  };
  EXPECT_EQ("ok", first("PRAGMA integrity_check"));
  const int stored = std::stoi(first("SELECT COUNT(*) FROM songs"));
  EXPECT_GE(stored, cut_checkpoint);
  EXPECT_LE(stored, cut_committed);
  // The triggers' values went with their songs.
  EXPECT_EQ(std::to_string(stored), first("SELECT COUNT(*) FROM const_songs"));
  EXPECT_EQ(std::to_string(stored),
            first("SELECT kv_value FROM kv_store WHERE kv_key = 'song_count'"));
}

TEST_F(DirectoryImporterTest, AnyOtherModificationTimeMeansChanged) {
  const std::string path = make_files(1)[0];
  directory_importer imp;
  ASSERT_EQ(import(imp, {music_}), std::make_pair(1, 1));
  const std::int64_t stored = number("SELECT song_last_modify_date FROM songs");
  struct step {
    std::int64_t time;
    bool changed;
  };
  int n = 0;
  for (const step st :
       {step{stored - 3600, true}, step{stored - 3600, false}, step{stored + 60, true}}) {
    testing::generic_tags retitled;
    retitled.title = "Title " + std::to_string(++n);
    testing::write_generic_tags(path, retitled);
    struct utimbuf when {
      static_cast<time_t>(st.time), static_cast<time_t>(st.time)
    };
    ASSERT_EQ(::utime(path.c_str(), &when), 0);
    EXPECT_EQ(import(imp, {music_}), std::make_pair(st.changed ? 1 : 0, 1)) << n;
    EXPECT_EQ(number("SELECT song_last_modify_date FROM songs"), st.time);
    if (st.changed) {
      EXPECT_EQ(texts("SELECT song_title FROM songs"), std::vector<std::string>{retitled.title});
    }
  }
}

TEST_F(DirectoryImporterTest, LocalFileWithARemoteSongsPathIsANewLocalSong) {
  const std::string path = make_files(1)[0];
  const std::int64_t remote = add_song(path, "other computer");

  directory_importer imp;
  EXPECT_EQ(import(imp, {music_}), std::make_pair(1, 1));
  EXPECT_EQ(number({"SELECT COUNT(*) FROM songs WHERE song_filename = ? AND song_sp_id IS NULL "
                    "AND song_id <> ?",
                    {path, remote}}),
            1);
  EXPECT_EQ(number({"SELECT COUNT(*) FROM songs WHERE song_id = ?", {remote}}), 1);
}

// Stops the importer from the test thread while its worker waits inside the
// first batch's progress callback.
TEST_F(DirectoryImporterTest, StopMidWalkPostsNothingMore) {
  make_files(250);
  directory_importer imp;
  std::atomic<bool> in_batch{false};
  imp.set_callbacks(
      [&](int) {
        in_batch = true;
        testing::wait_until([&] { return imp.stop_requested(); });
      },
      journal_.finished());
  imp.add_source(std::unique_ptr<media_source>(new directories_tree_source({music_}, 100, {})));
  imp.add_source(std::unique_ptr<media_source>(new directories_tree_source({music_}, 100, {})));
  ASSERT_TRUE(imp.start());
  ASSERT_TRUE(testing::wait_until([&] { return in_batch.load(); }));
  imp.stop();

  EXPECT_FALSE(imp.is_running());
  async_queue::instance().stop();  // runs what was posted
  EXPECT_EQ(journal_.done_count(), 0u);
  EXPECT_EQ(songs(), 100);
}

// The importer is shut down while its worker walks the second of two
// sources (the first one's done has fired): it must wait for the worker.
TEST_F(DirectoryImporterTest, ShutdownWhileASecondSourceIsWalked) {
  make_files(1, "first");
  make_files(300, "second");
  importer_manager& manager = importer_manager::instance();
  manager.activate_importer(iidDirectory);
  manager.add_source(iidDirectory, std::unique_ptr<media_source>(
                                       new directories_tree_source({music_ + "/first"}, 100, {})));
  manager.add_source(iidDirectory, std::unique_ptr<media_source>(
                                       new directories_tree_source({music_ + "/second"}, 10, {})));
  manager.start_importer(iidDirectory, journal_.progress(), journal_.finished());
  // The first source's one batch is written; the run ends only after both.
  ASSERT_TRUE(testing::wait_until([&] { return journal_.progress_calls > 0; }));
  EXPECT_TRUE(manager.is_importer_running(iidDirectory));
  manager.shutdown();
  async_queue::instance().stop();
  EXPECT_EQ(journal_.done_count(), 0u);
  // The stop settled the run it cut short.
  EXPECT_FALSE(manager.is_importing());
}

// Sources queued while a run goes on are walked, by that run or the next
// start, whatever moment they arrive at.
// Track, disc and year that a file does not give are stored as 0, the
// columns' default, whatever the format (with a tag object or without).
TEST_F(DirectoryImporterTest, MissingNumbersAreStoredAsTheDefault) {
  for (const char* ext : {"mp3", "wav", "flac", "m4a", "ogg"}) make_files(1, ext, ext);
  directory_importer imp;
  ASSERT_EQ(import(imp, {music_}), std::make_pair(5, 5));
  EXPECT_EQ(songs(), 5);
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs WHERE song_track = 0 AND song_disc_number = 0 AND "
                   "song_year = 0"),
            5);
}

// A cover that could not be written is written at the next rescan, though
// the song's file did not change.
TEST_F(DirectoryImporterTest, ALostCoverIsWrittenAtTheNextRescan) {
  const std::string path = make_files(1)[0];
  testing::write_cover(path, "mp3", "image/png", "png bytes");
  const fs::path artworks = dir_.path() / "artworks";
  fs::remove_all(artworks);
  std::ofstream(artworks.string()) << "a file where the folder should be";
  directory_importer imp;
  ASSERT_EQ(import(imp, {music_}), std::make_pair(1, 1));
  EXPECT_EQ(number("SELECT COUNT(*) FROM songs WHERE song_artwork_id IS NULL"), 1);

  fs::remove(artworks);
  fs::create_directories(artworks);
  ASSERT_EQ(import(imp, {music_}), std::make_pair(1, 1));
  const std::vector<std::string> covers =
      texts("SELECT artwork_filename FROM artworks JOIN songs ON song_artwork_id = artwork_id");
  ASSERT_EQ(covers.size(), 1u);
  EXPECT_EQ(testing::file_contents(covers[0]), "png bytes");
  // Now in place: the song is left alone again.
  EXPECT_EQ(import(imp, {music_}), std::make_pair(0, 1));
}

// Records what the importer manager's failure signal reported.
struct failure_journal {
  std::mutex lock;
  std::vector<int> reports;
  boost::signals2::scoped_connection link =
      importer_manager::instance().connect_import_failed([this](int not_stored) {
        std::lock_guard<std::mutex> hold(lock);
        reports.push_back(not_stored);
      });
  std::vector<int> seen() {
    std::lock_guard<std::mutex> hold(lock);
    return reports;
  }
};

const char kRefuseTwoSongs[] =
    "CREATE TRIGGER disk_full BEFORE INSERT ON songs WHEN NEW.song_filename LIKE '%song3.mp3' "
    "OR NEW.song_filename LIKE '%song1.mp3' BEGIN SELECT RAISE(ABORT, 'disk full'); END";

// Songs that cannot be written (here a trigger refuses them, as a full
// disk would) are not counted as imported, and their number reaches the
// caller as the import's failure, once, after the done callback.
TEST_F(DirectoryImporterTest, OnlySongsReallyStoredCountAsImported) {
  make_files(5);
  exec(kRefuseTwoSongs);
  failure_journal failures;
  directory_importer imp;
  EXPECT_EQ(import(imp, {music_}), std::make_pair(3, 5));
  EXPECT_EQ(failures.seen(), std::vector<int>{2});
  EXPECT_EQ(songs(), 3);

  // A run that stores everything it read reports no failure.
  exec("DROP TRIGGER disk_full");
  EXPECT_EQ(import(imp, {music_}), std::make_pair(2, 5));
  EXPECT_EQ(failures.seen(), std::vector<int>{2});
  EXPECT_EQ(songs(), 5);
}

// Counts what the clean-up asks about; files that do not exist go.
class counting_file_handler : public has_to_be_cleaned {
 public:
  bool must_clean(const std::string& name) override {
    ++asked;
    return !fs::exists(name);
  }
  std::atomic<int> asked{0};
};

// An unchanged rescan rebuilds no search index and costs the clean-up no
// second look at the files the walk found; a file gone is still cleaned.
TEST_F(DirectoryImporterTest, UnchangedRescanRebuildsNothingAndLooksOnceAtEachFile) {
  const std::vector<std::string> files = make_files(5);
  counting_file_handler handler;
  const cleaner::handler_registration handler_registered(handler);
  synchronization_manager& sync = synchronization_manager::instance();
  fuzzy_manager& index = fuzzy_manager::instance();
  importer_manager& manager = importer_manager::instance();
  manager.activate_importer(iidDirectory);
  auto rescan = [&] {
    const std::size_t before = journal_.done_count();
    manager.add_source(iidDirectory, std::unique_ptr<media_source>(
                                         new directories_tree_source({music_}, 100, {})));
    manager.start_importer(iidDirectory, journal_.progress(), journal_.finished());
    EXPECT_TRUE(testing::wait_until([&] { return journal_.done_count() > before; }));
    // The clean-up gives the import's blocker back when it ends.
    EXPECT_TRUE(testing::wait_until(
        [&] { return sync.is_sync_allowed() && cleaner::instance().is_idle(); }));
    EXPECT_TRUE(index.wait_until_idle(std::chrono::seconds(30)));
  };
  rescan();
  EXPECT_EQ(songs(), 5);
  const unsigned builds = index.builds_started();
  handler.asked = 0;

  rescan();
  EXPECT_EQ(journal_.last_done(), std::make_pair(0, 5));
  EXPECT_EQ(handler.asked, 0);
  EXPECT_EQ(index.builds_started(), builds);

  fs::remove(files[3]);
  rescan();
  EXPECT_EQ(journal_.last_done(), std::make_pair(0, 4));
  EXPECT_EQ(handler.asked, 1);
  EXPECT_TRUE(testing::wait_until([&] { return songs() == 4; }));
}

// A run over two sources ends once: one done, one blocker given back (a
// second would give back another holder's), the count back at 0.
TEST_F(DirectoryImporterTest, ARunOverTwoSourcesEndsOnce) {
  make_files(2, "a");
  make_files(3, "b");
  synchronization_manager& sync = synchronization_manager::instance();
  sync.allow_sync(false);  // someone else's blocker
  importer_manager& manager = importer_manager::instance();
  manager.activate_importer(iidDirectory);
  for (const char* folder : {"/a", "/b"})
    manager.add_source(iidDirectory, std::unique_ptr<media_source>(
                                         new directories_tree_source({music_ + folder}, 100, {})));
  manager.start_importer(iidDirectory, journal_.progress(), journal_.finished());
  EXPECT_TRUE(manager.is_importing());
  ASSERT_TRUE(testing::wait_until([&] { return journal_.done_count() == 1; }));
  EXPECT_EQ(journal_.last_done(), std::make_pair(5, 5));
  EXPECT_TRUE(testing::wait_until([&] { return !manager.is_importing(); }));
  EXPECT_FALSE(testing::wait_until([&] { return sync.is_sync_allowed(); }, milliseconds(1500)))
      << "the other holder's blocker was given back";
  EXPECT_EQ(journal_.done_count(), 1u);
  sync.allow_sync(true);
  EXPECT_TRUE(testing::wait_until([&] { return sync.is_sync_allowed(); }));
}

// A first import of many batches: every batch changes the library, yet
// the search index is built at most three times for the whole import (once
// soon after it began, once at its end), and the last build holds every
// song. Each batch here waits until no build reads the library (none runs,
// or one waits for its turn), so a build per batch would show as one.
TEST_F(DirectoryImporterTest, AnImportOfManyBatchesBuildsTheIndexAtMostThreeTimes) {
  const std::vector<std::string> files = make_files(60);
  testing::generic_tags last;
  last.title = "Zyxwvut Finale";
  testing::write_generic_tags(files.back(), last);
  fuzzy_manager& index = fuzzy_manager::instance();
  // Longer than the test: the builds do not depend on the machine's speed.
  index.set_import_build_gap(std::chrono::minutes(10));
  directory_importer::set_batch_written_hook(
      [&] { testing::wait_until([&] { return !index.building() || index.waiting_for_turn(); }); });

  const unsigned before = index.builds_started();
  importer_manager& manager = importer_manager::instance();
  manager.activate_importer(iidDirectory);
  manager.add_source(iidDirectory,
                     std::unique_ptr<media_source>(new directories_tree_source({music_}, 10, {})));
  manager.start_importer(iidDirectory, journal_.progress(), journal_.finished());
  ASSERT_TRUE(testing::wait_until([&] { return journal_.done_count() == 1; }));
  directory_importer::set_batch_written_hook({});
  EXPECT_EQ(journal_.last_done(), std::make_pair(60, 60));
  EXPECT_EQ(journal_.progress_calls, 6);
  // The follow-up: the uploads' end and the clean-up give the blocker back.
  synchronization_manager& sync = synchronization_manager::instance();
  EXPECT_TRUE(
      testing::wait_until([&] { return sync.is_sync_allowed() && cleaner::instance().is_idle(); }));
  ASSERT_TRUE(index.wait_until_idle(std::chrono::seconds(60)));
  const unsigned builds = index.builds_started() - before;
  EXPECT_GE(builds, 1u);
  EXPECT_LE(builds, 3u);
  index.open();
  search_result_t codes;
  search_result_by_type_t by_kind;
  EXPECT_EQ(index.search("zyxwvut", codes, by_kind, 1), 1);
}

// The importer's callbacks run on its worker and may ask the manager
// anything, also while the manager stops that importer.
struct stop_case {
  const char* name;
  bool shutdown;
};
class ImporterStopTest : public DirectoryImporterTest,
                         public ::testing::WithParamInterface<stop_case> {};

TEST_P(ImporterStopTest, ACallbackAskingTheManagerDoesNotHoldUpTheStop) {
  make_files(20);
  importer_manager& manager = importer_manager::instance();
  manager.activate_importer(iidDirectory);
  manager.add_source(iidDirectory,
                     std::unique_ptr<media_source>(new directories_tree_source({music_}, 1, {})));
  std::atomic<bool> entered{false}, stopping{false}, stopped{false};
  const bool shutdown = GetParam().shutdown;
  auto ask = [&] {
    std::vector<importer_id_t> ids;
    manager.get_active_importer_ids(ids);
    if (!shutdown) manager.is_importer_running(iidDirectory);
  };
  manager.start_importer(
      iidDirectory,
      [&](int) {
        if (entered.exchange(true)) return ask();
        // Asks until the stop is under way, and for a while during it.
        while (!stopping) ask();
        const auto until = std::chrono::steady_clock::now() + milliseconds(300);
        while (std::chrono::steady_clock::now() < until) ask();
      },
      journal_.finished());
  ASSERT_TRUE(testing::wait_until([&] { return entered.load(); }));
  std::thread stopper([&] {
    stopping = true;
    if (shutdown)
      manager.shutdown();
    else
      manager.stop_importer(iidDirectory);
    stopped = true;
  });
  if (!testing::wait_until([&] { return stopped.load(); }, milliseconds(20000))) {
    ADD_FAILURE() << "the stop waits for a callback that waits for the manager";
    std::_Exit(1);
  }
  stopper.join();
  EXPECT_FALSE(manager.is_importing());
}

INSTANTIATE_TEST_SUITE_P(Table, ImporterStopTest,
                         ::testing::Values(stop_case{"StopImporter", false},
                                           stop_case{"Shutdown", true}),
                         [](const ::testing::TestParamInfo<stop_case>& info) {
                           return info.param.name;
                         });

TEST_F(DirectoryImporterTest, SourceAddedDuringARunIsAlwaysWalked) {
  const std::string file = make_files(1)[0];
  directory_importer imp;
  imp.set_callbacks(journal_.progress(), journal_.finished());
  constexpr int kSources = 40;
  std::size_t runs = 0;
  // The files the ended runs walked, one per source.
  auto walked = [&] {
    std::lock_guard<std::mutex> hold(journal_.lock);
    int files = 0;
    for (const auto& d : journal_.done) files += d.second;
    return files;
  };
  for (int i = 0; i < kSources; ++i) {
    // A third of the sources come while a run walks, a third once the run
    // found no source left (its worker is leaving), a third once every run
    // told its end: by then each source added was walked.
    if (i % 3 == 1) {
      ASSERT_TRUE(testing::wait_until([&] { return !imp.is_running(); }));
    }
    if (i % 3 == 2) {
      ASSERT_TRUE(testing::wait_until([&] { return journal_.done_count() == runs; }));
      EXPECT_EQ(walked(), i);
    }
    imp.add_source(std::unique_ptr<media_source>(new directories_tree_source({file}, 100, {})));
    if (imp.start()) ++runs;
  }
  // One end per run that a start began, with the files of every source it
  // walked.
  EXPECT_TRUE(testing::wait_until([&] { return journal_.done_count() == runs; }))
      << journal_.done_count();
  EXPECT_TRUE(testing::wait_until([&] { return !imp.is_running(); }));
  EXPECT_EQ(walked(), kSources);
  EXPECT_EQ(journal_.done_count(), runs);
  EXPECT_EQ(songs(), 1);
}

TEST_F(DirectoryImporterTest, EmptySourceStillEnds) {
  directory_importer imp;
  EXPECT_EQ(import(imp, {}), std::make_pair(0, 0));
}

class DeviceImporterTest : public DirectoryImporterTest {
 protected:
  // Registers library files until `id` is reached; `id`'s path.
  void add_databases(int id) {
    for (int i = 1; i <= id; ++i) {
      const std::string path = dir_.file("device" + std::to_string(i) + ".db");
      auto db = testing::open_standalone(path);
      ASSERT_TRUE(db_schema::create(*db, std::string("store"), 2));
      ASSERT_EQ(dbo_manager::instance().add_database(path), i);
    }
  }

  void add_device_source(importer& imp, std::vector<std::string> roots, int db) {
    imp.add_source(std::unique_ptr<media_source>(new device_source(std::move(roots), 100, {}, db)));
  }
};

TEST_F(DeviceImporterTest, ImportsOnlyIntoTheSourcesDatabase) {
  add_databases(3);
  make_files(5, "device");
  make_files(2, "other");
  device_importer imp;
  imp.set_callbacks(journal_.progress(), journal_.finished());
  add_device_source(imp, {music_ + "/device"}, 3);
  add_device_source(imp, {music_ + "/other"}, 2);
  ASSERT_TRUE(imp.start());
  // One end for the run, with both sources' counts.
  ASSERT_TRUE(testing::wait_until([&] { return journal_.done_count() == 1; }));
  EXPECT_FALSE(testing::wait_until([&] { return journal_.done_count() > 1; }, milliseconds(300)));
  EXPECT_EQ(journal_.done, (std::vector<std::pair<int, int>>{{7, 7}}));

  std::int64_t count = -1;
  for (int id : {0, 1, 2, 3}) {
    ASSERT_TRUE(
        dbo_manager::instance().dbo(id).select_first_int64("SELECT COUNT(*) FROM songs", count));
    EXPECT_EQ(count, id == 3 ? 5 : id == 2 ? 2 : 0) << "database " << id;
  }
}

// The device importer queues its batches; its end reports what they
// really stored, and the songs they could not store as a failure.
TEST_F(DeviceImporterTest, CountsSongsStoredNotQueued) {
  add_databases(1);
  make_files(5, "device");
  ASSERT_TRUE(dbo_manager::instance().dbo(1).exec(kRefuseTwoSongs));
  failure_journal failures;
  device_importer imp;
  imp.set_callbacks(journal_.progress(), journal_.finished());
  add_device_source(imp, {music_ + "/device"}, 1);
  ASSERT_TRUE(imp.start());
  ASSERT_TRUE(testing::wait_until([&] { return journal_.done_count() == 1; }));
  EXPECT_EQ(journal_.last_done(), std::make_pair(3, 5));
  EXPECT_EQ(failures.seen(), std::vector<int>{2});
}

// A root that is a file is tested like any file met in a folder: an
// unsupported one is skipped, one that does not exist is logged.
TEST_F(DeviceImporterTest, RootFilesAreTestedLikeFolderEntries) {
  const std::string song = make_files(1)[0];
  std::ofstream(music_ + "/loose.bin") << "a root file";
  device_importer imp;
  imp.set_callbacks(journal_.progress(), journal_.finished());
  add_device_source(imp, {music_ + "/loose.bin", music_ + "/gone.mp3", song}, 0);
  ASSERT_TRUE(imp.start());
  ASSERT_TRUE(testing::wait_until([&] { return journal_.done_count() == 1; }));
  EXPECT_EQ(journal_.last_done(), std::make_pair(1, 1));
}

}  // namespace
}  // namespace core2
