// gui_test::PlayerCore: the real core with the player's renderer 1 playing
// to the headless ALSA file device, for journeys of views that use the
// player (programs link gui_core_testing, audioplayer_testing and
// music_player). The first get() of a process writes the songs into a
// temporary home, starts the core there, waits for their import and takes
// the renderer; later calls answer the same core. The ALSA folder is named
// after the case running at the first call (CTest runs one case per
// process, so parallel cases use folders of their own). stop() ends it;
// call it from TearDownTestSuite.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_TESTING_PLAYER_CORE_H_
#define HARMOVANTA_QTDESKTOP_TESTING_PLAYER_CORE_H_

#include <QVector>
#include <memory>

#include "audioplayer/testing/alsa_test_device.h"
#include "core_home.h"
#include "music_player/music_player.h"

namespace gui_test {

class PlayerCore {
 public:
  static PlayerCore& get(const QVector<TaggedSong>& songs = {}) {
    if (!instance_) instance_.reset(new PlayerCore(songs));
    return *instance_;
  }
  static void stop() { instance_.reset(); }

  // Started, imported and with the renderer.
  bool isValid() const { return valid_; }
  StartedCore& core() { return *core_; }
  const TemporaryHome& home() const { return home_; }

 private:
  explicit PlayerCore(const QVector<TaggedSong>& songs) {
    device_.use_file();
    if (!songs.isEmpty() && !home_.writeMusic(songs)) return;
    core_ = std::make_unique<StartedCore>(home_);
    if (!core_->isValid() || (!songs.isEmpty() && !core_->waitForImport())) return;
    core2::music_player::instance().set_renderer(1);
    valid_ = true;
  }

  core2::testing::alsa_test_device device_;
  TemporaryHome home_;
  std::unique_ptr<StartedCore> core_;
  bool valid_ = false;
  static inline std::unique_ptr<PlayerCore> instance_;
};

}  // namespace gui_test

#endif  // HARMOVANTA_QTDESKTOP_TESTING_PLAYER_CORE_H_
