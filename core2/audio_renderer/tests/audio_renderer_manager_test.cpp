/*
 * Checks that renderers are created by id and kept one per id, and what the base class supplies by
 * itself. The factory is one shared instance, while the manager under test is local to its test.
 * No test opens a song.
 */
#include "audio_renderer/audio_renderer_manager.h"

#include <gtest/gtest.h>

#include "audio_renderer/audio_renderer_factory.h"
#include "audio_renderer/ffmpeg_renderer.h"

namespace core2 {
namespace {

// The test registers nothing itself, so id 1 must already have its creator; a second registration
// for a taken id is refused.
TEST(AudioRendererManagerTest, RendererOneIsRegisteredBeforeMain) {
  std::unique_ptr<audio_renderer> renderer = audio_renderer_factory::instance().create(1);
  ASSERT_NE(nullptr, renderer);
  EXPECT_NE(nullptr, dynamic_cast<ffmpeg_renderer*>(renderer.get()));
  EXPECT_EQ(1, renderer->id());
  EXPECT_EQ(nullptr, audio_renderer_factory::instance().create(2));
  EXPECT_FALSE(audio_renderer_factory::instance().register_creator(1, create_ffmpeg_renderer));
}

TEST(AudioRendererManagerTest, KeepsOneActiveRendererPerId) {
  audio_renderer_manager manager;
  std::vector<int> ids;
  manager.active_ids(ids);
  EXPECT_TRUE(ids.empty());
  audio_renderer* first = manager.get_renderer(1);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, manager.get_renderer(1));
  manager.active_ids(ids);
  EXPECT_EQ(std::vector<int>{1}, ids);
  EXPECT_EQ(0, manager.renderer_for_extension("mp3"));

  // The boost marks the first renderer: a new one could get the same address, so comparing
  // pointers would not prove the replacement.
  first->set_bass_boost(true);
  manager.recreate_renderer(1);
  audio_renderer* second = manager.get_renderer(1);
  ASSERT_NE(nullptr, second);
  EXPECT_FALSE(dynamic_cast<ffmpeg_renderer*>(second)->settings().bass_boost_enabled);

  manager.release_all();
  // `ids` still holds 1 here, so an empty result also shows that active_ids replaces the contents
  // instead of appending.
  manager.active_ids(ids);
  EXPECT_TRUE(ids.empty());
}

TEST(AudioRendererManagerTest, DefaultsOfARendererWithoutEqualizer) {
  struct bare : audio_renderer {
    bool open(const std::string&, bool) override { return false; }
    void play() override {}
    void pause() override {}
    void stop() override {}
    void seek(std::int64_t) override {}
    std::int64_t position() override { return 0; }
    void set_volume(double) override {}
    int id() override { return 7; }
  };
  int ended = 0;
  {
    bare renderer;
    EXPECT_FALSE(renderer.has_equalizer());
    EXPECT_EQ(0, renderer.bass_level());
    EXPECT_NE(nullptr, renderer.preamp_ptr());
  }
  {
    struct counted : audio_renderer {
      explicit counted(int* n) : audio_renderer([n] { ++*n; }) {}
      bool open(const std::string&, bool) override { return false; }
      // Inside the struct `ended` is the inherited member, not the local int, so this runs the
      // callback given to the base constructor.
      void play() override { ended(); }
      void pause() override {}
      void stop() override {}
      void seek(std::int64_t) override {}
      std::int64_t position() override { return 0; }
      void set_volume(double) override {}
      int id() override { return 8; }
    } renderer(&ended);
    renderer.play();
  }
  // The renderer is already destroyed: play counted once and destruction added nothing.
  EXPECT_EQ(1, ended);
}

}  // namespace
}  // namespace core2
