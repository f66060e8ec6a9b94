// Shared setup for journeys that need the real core (the GUI test harness,
// core part; programs link gui_core_testing as well as gui_testing):
//
//   gui_test::TemporaryHome home;            // $HOME is a fresh folder
//   home.writeMusic(gui_test::sampleSongs()); // tagged files in ~/Music
//   gui_test::StartedCore core(home);         // settings, core, import
//   ASSERT_TRUE(core.waitForImport());        // done reported on a worker
//   EXPECT_EQ(core.songCount(), 4);
//
// CallRecorder catches calls that core services make from their worker
// threads (signals, callbacks) and lets the GUI thread wait for them while
// it keeps running its event loop, so queued Qt signals arrive as well.
//
// Threads: the objects belong to the GUI thread; a CallRecorder's slot may
// be called from any thread.
#ifndef HARMOVANTA_QTDESKTOP_TESTING_CORE_HOME_H_
#define HARMOVANTA_QTDESKTOP_TESTING_CORE_HOME_H_

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "gui_test.h"

namespace stand_in {
class web_service;
}

namespace gui_test {

// Records every call of its slot with its arguments, from any thread.
template <typename... Args>
class CallRecorder {
 public:
  std::function<void(Args...)> slot() {
    return [this](Args... args) {
      std::lock_guard<std::mutex> hold(lock_);
      calls_.emplace_back(args...);
    };
  }
  int count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(calls_.size());
  }
  std::tuple<Args...> last() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_.empty() ? std::tuple<Args...>() : calls_.back();
  }
  // Runs the event loop until `calls` calls have arrived or the time is up.
  bool waitFor(int calls, int timeoutMs = 60000) const {
    return waitUntil([&] { return count() >= calls; }, timeoutMs);
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::tuple<Args...>> calls_;
};

struct TaggedSong {
  QString title;
  QString artist;
  QString album;
  QString genre;
  int track = 0;
  int year = 0;
  // Image bytes (JPEG or PNG) embedded as the front cover; none when empty.
  QByteArray cover;
};

// A few songs whose tags hold accents, right-to-left text and emoji.
QVector<TaggedSong> sampleSongs();

// $HOME (and the XDG folders under it) pointing at a new folder for as long
// as the object lives; the previous values come back afterwards.
class TemporaryHome {
 public:
  TemporaryHome();
  ~TemporaryHome();
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  bool isValid() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }
  // ~/Music, created with the home.
  QString musicFolder() const;
  // Writes one MP3 file per song into the music folder (in a folder per
  // artist) with the song's tags; false with `error` set on failure.
  bool writeMusic(const QVector<TaggedSong>& songs, QString* error = nullptr) const;

 private:
  QTemporaryDir dir_;
  QVector<QPair<QByteArray, QByteArray>> saved_;  // variable, old value
};

// The real core started in a temporary home as the program starts it: the
// start-up settings under the home's local application data, the web
// service stood in for on 127.0.0.1, the core facade created and started,
// and the directory importer walking the home's music folder.
class StartedCore {
 public:
  explicit StartedCore(const TemporaryHome& home);
  ~StartedCore();  // stops the importers and the core
  StartedCore(const StartedCore&) = delete;
  StartedCore& operator=(const StartedCore&) = delete;

  bool isValid() const { return valid_; }
  QString dataFolder() const { return dataFolder_; }
  // Waits until the import reports its end (on the importer's thread).
  bool waitForImport(int timeoutMs = 60000);
  // (songs queued, files examined) of the last import.
  std::tuple<int, int> importResult() const { return imports_.last(); }
  // Rows of the songs table, read on the calling thread's connection.
  int64_t songCount() const;
  // The stand-in web service the core talks to, with its test hooks (its
  // state can be seeded, its replies scripted).
  stand_in::web_service& service() const { return *service_; }

 private:
  bool valid_ = false;
  QString dataFolder_;
  std::unique_ptr<stand_in::web_service> service_;
  CallRecorder<int, int> imports_;
  CallRecorder<int> progress_;
};

}  // namespace gui_test

#endif  // HARMOVANTA_QTDESKTOP_TESTING_CORE_HOME_H_
