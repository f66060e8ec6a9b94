#include "moods/mood_manager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "moods/tests/mood_fixture.h"
#include "utils/log.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

using MoodManagerTest = testing::mood_fixture;

std::vector<int> indices(const std::vector<mood_selection>& selections) {
  std::vector<int> out;
  for (const mood_selection& s : selections) out.push_back(s.mood);
  return out;
}

template <typename Predicate>
bool eventually(Predicate p) {
  return testing::wait_until(p, std::chrono::seconds(30));
}

TEST_F(MoodManagerTest, RelationsFallIntoGroupsByWeight) {
  mood_manager manager;
  give_reply(manager,
             "[{\"relations\":[{\"mood\":1,\"relation\":0.6},{\"mood\":2,\"relation\":0.45},"
             "{\"mood\":3,\"relation\":0.3},{\"mood\":1,\"relation\":0.61},"
             "{\"mood\":2,\"relation\":0.29}],\"songs\":[]},"
             "{\"relations\":[],\"songs\":[]},{\"relations\":[],\"songs\":[]},"
             "{\"relations\":[],\"songs\":[]}]");
  const std::vector<int> expected[] = {{1, 1}, {2}, {3, 2}};
  for (int group = 0; group < mood_group_count; ++group) {
    mood_selection selection{0, manager.generation(), {}};
    std::vector<mood_selection> related;
    manager.related_moods(selection, group, related);
    EXPECT_EQ(indices(related), expected[group]) << "group " << group;
  }
}

TEST_F(MoodManagerTest, SongsGetTheirMoodsInReplyOrderAndUnknownIdsAreDropped) {
  const std::int64_t a = add_song("a"), b = add_song("b"), c = add_song("c");
  mood_manager manager;
  testing::outcomes done;
  give_reply(manager,
             "[{\"relations\":[],\"songs\":[\"srv-b\",\"srv-unknown\",\"srv-a\"]},"
             "{\"relations\":[],\"songs\":[\"srv-a\"]}]",
             done.slot());
  EXPECT_EQ(done.seen(), (std::vector<std::pair<int, int>>{{0, 2}}));
  std::vector<mood_selection> moods;
  manager.moods_of_song(a, moods);
  EXPECT_EQ(indices(moods), (std::vector<int>{0, 1}));
  ASSERT_EQ(moods.size(), 2u);
  EXPECT_EQ(moods[0].songs, (std::vector<std::int64_t>{b, a}));
  EXPECT_EQ(moods[1].songs, (std::vector<std::int64_t>{a}));
  moods.clear();
  manager.moods_of_song(c, moods);
  EXPECT_TRUE(moods.empty());
  EXPECT_EQ(manager.generation(), 2);
}

TEST_F(MoodManagerTest, RequestsAgainstTheServiceCarryTheirOwnCompletion) {
  add_song("a");
  service_->set_mood_map(
      parse_array("[{\"relations\":[],\"songs\":[\"srv-a\"]},{\"relations\":[],\"songs\":[]}]"));
  stand_in::scripted_reply failure;
  failure.content_type = std::string("application/json");
  failure.body = "{\"id\":5,\"jsonrpc\":\"2.0\",\"error\":{\"code\":42,\"message\":\"busy\"}}";
  ASSERT_TRUE(service_->script(failure));

  mood_manager manager;
  testing::outcomes first, second, none;
  manager.request_mood_map({}, none.slot());
  manager.request_mood_map({"srv-a"}, first.slot());
  manager.request_mood_map({"srv-a"}, second.slot());
  ASSERT_TRUE(first.wait_for(1));
  ASSERT_TRUE(second.wait_for(1));
  drain_queue();
  ASSERT_EQ(first.seen().size(), 1u);
  ASSERT_EQ(second.seen().size(), 1u);
  std::vector<std::pair<int, int>> both{first.seen()[0], second.seen()[0]};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<std::pair<int, int>>{{0, 2}, {42, -1}}));
  // The empty request sent nothing and told nobody.
  EXPECT_TRUE(none.seen().empty());
  EXPECT_EQ(service_->requests().size(), 2u);
  EXPECT_FALSE(manager.has_no_moods());
}

TEST_F(MoodManagerTest, AnErrorOfTheServiceKeepsTheInstalledMap) {
  const std::int64_t a = add_song("a");
  mood_manager manager;
  give_reply(manager, "[{\"relations\":[],\"songs\":[\"srv-a\"]}]");
  stand_in::scripted_reply failure;
  failure.rpc_method = "get_mood_map";
  failure.content_type = std::string("application/json");
  failure.body = "{\"id\":5,\"jsonrpc\":\"2.0\",\"error\":{\"code\":42,\"message\":\"busy\"}}";
  ASSERT_TRUE(service_->script(failure));
  testing::outcomes done;
  manager.request_mood_map({"srv-a"}, done.slot());
  ASSERT_TRUE(done.wait_for(1));
  EXPECT_EQ(done.seen(), (std::vector<std::pair<int, int>>{{42, -1}}));
  EXPECT_EQ(manager.generation(), 2);
  std::vector<mood_selection> moods;
  manager.moods_of_song(a, moods);
  EXPECT_EQ(indices(moods), (std::vector<int>{0}));
}

// A request that gets no usable reply (the service away) completes as an
// internal error and keeps the installed map; it is not sent again.
TEST_F(MoodManagerTest, NoReplyKeepsTheInstalledMap) {
  const std::int64_t a = add_song("a");
  mood_manager manager;
  give_reply(manager, "[{\"relations\":[],\"songs\":[\"srv-a\"]}]");
  service_->stop();
  testing::outcomes done;
  manager.request_mood_map({"srv-a"}, done.slot());
  ASSERT_TRUE(done.wait_for(1));
  EXPECT_EQ(done.seen(), (std::vector<std::pair<int, int>>{{mood_manager::internal_error, -1}}));
  EXPECT_EQ(manager.generation(), 2);
  std::vector<mood_selection> moods;
  manager.moods_of_song(a, moods);
  EXPECT_EQ(indices(moods), (std::vector<int>{0}));
}

// Maps of 36 and 100 moods, each related to every mood (a relation is 5
// values in 28 bytes), with every song in a few of them, come
// through the stand-in service whole and are installed: the reply's bound
// had refused them as more values than its size was thought to hold.
TEST_F(MoodManagerTest, FullyRelatedMapsOf36And100MoodsAreInstalled) {
  std::vector<std::string> ids;
  std::vector<std::int64_t> songs;
  for (int i = 0; i < 300; ++i) {
    songs.push_back(add_song("song" + std::to_string(i)));
    ids.push_back("srv-song" + std::to_string(i));
  }
  mood_manager manager;
  // The moods, and the songs asked about (each in three moods).
  const std::pair<std::size_t, std::size_t> maps[] = {{36, 3}, {100, 300}};
  for (const auto& [count, asked] : maps) {
    SCOPED_TRACE(count);
    const std::vector<std::string> request(ids.begin(),
                                           ids.begin() + static_cast<std::ptrdiff_t>(asked));
    picojson::array map;
    for (std::size_t m = 0; m < count; ++m) {
      picojson::array relations;
      for (std::size_t other = 0; other < count; ++other) {
        picojson::object relation;
        relation["mood"] = picojson::value(static_cast<double>(other));
        // Weights of every group that print short (0.1 prints with 17
        // digits): a relation in 26 to 28 bytes, as the service sent them.
        const double weights[] = {0.25, 0.5, 0.75};
        relation["relation"] = picojson::value(weights[(m + other) % 3]);
        relations.push_back(picojson::value(relation));
      }
      picojson::array members;
      for (std::size_t song = 0; song < asked; ++song)
        if ((song + m) % count < 3) members.push_back(picojson::value(ids[song]));
      picojson::object mood;
      mood["relations"] = picojson::value(relations);
      mood["songs"] = picojson::value(members);
      map.push_back(picojson::value(mood));
    }
    service_->set_mood_map(map);
    const int before = manager.generation();
    testing::outcomes done;
    manager.request_mood_map(request, done.slot());
    ASSERT_TRUE(done.wait_for(1));
    drain_queue();
    EXPECT_EQ(done.seen(), (std::vector<std::pair<int, int>>{{0, static_cast<int>(count)}}));
    EXPECT_EQ(manager.generation(), before + 1);
    std::size_t related = 0;
    mood_selection selection{0, manager.generation(), {}};
    for (int group = 0; group < mood_group_count; ++group) {
      std::vector<mood_selection> out;
      manager.related_moods(selection, group, out);
      related += out.size();
    }
    EXPECT_EQ(related, count);
    std::vector<mood_selection> moods;
    manager.moods_of_song(songs[0], moods);
    EXPECT_EQ(moods.size(), 3u);
  }
}

TEST_F(MoodManagerTest, RefreshAsksForTheLocalSongsTheServiceKnows) {
  const std::int64_t a = add_song("a"), b = add_song("b");
  add_song("c", "phone");
  exec("INSERT INTO songs (song_filename, song_content_hash) VALUES ('d', 7)");
  service_->set_mood_map(
      parse_array("[{\"relations\":[],\"songs\":[\"srv-c\",\"srv-b\",\"srv-a\"]}]"));
  mood_manager manager;
  manager.refresh_mood_map();
  ASSERT_TRUE(eventually([&] { return manager.generation() == 2; }));
  drain_queue();
  mood_selection selection;
  manager.random_mood(selection);
  EXPECT_EQ(selection.mood, 0);
  EXPECT_EQ(selection.songs, (std::vector<std::int64_t>{b, a}));
  ASSERT_EQ(service_->requests().size(), 1u);
  const std::string body = service_->requests()[0].body;
  EXPECT_NE(body.find("\"songs\":[\"srv-a\",\"srv-b\"]"), std::string::npos) << body;
}

// A read of the local songs that fails part way asks for no map: the reply
// for the songs read so far would replace the whole map.
TEST_F(MoodManagerTest, ARefreshWhoseSongReadFailsAsksForNothing) {
  for (int i = 0; i < 300; ++i) add_song("s" + std::to_string(i));
  mood_manager manager;
  // Interrupts the read once it is well under way.
  sqlite3* handle = db().db().handle();
  int calls = 0;
  sqlite3_progress_handler(
      handle, 100, [](void* n) { return ++*static_cast<int*>(n) > 5 ? 1 : 0; }, &calls);
  enable_error_log();
  ::testing::internal::CaptureStderr();
  manager.refresh_mood_map();
  const std::string log = ::testing::internal::GetCapturedStderr();
  sqlite3_progress_handler(handle, 0, nullptr, nullptr);
  EXPECT_GT(calls, 5);
  EXPECT_NE(log.find("mood_manager: the songs were not read: interrupted"), std::string::npos)
      << log;
  // A request made afterwards is the first the service sees.
  testing::outcomes done;
  manager.request_mood_map({"srv-s1"}, done.slot());
  ASSERT_TRUE(done.wait_for(1));
  drain_queue();  // the reply's install still runs on the queue, on `manager`
  ASSERT_EQ(service_->requests().size(), 1u);
  EXPECT_NE(service_->requests()[0].body.find("\"songs\":[\"srv-s1\"]"), std::string::npos)
      << service_->requests()[0].body;
}

// Holds the async queue's worker (and with it the install of every reply)
// until `open` is called.
class queue_gate {
 public:
  queue_gate() {
    struct hold : sequential_command {
      explicit hold(std::shared_future<void> until)
          : sequential_command(0, 0), _until(std::move(until)) {}
      void execute() override { _until.wait_for(std::chrono::seconds(30)); }
      std::shared_future<void> _until;
    };
    async_queue::instance().add_sequential(new hold(_open.get_future().share()));
  }
  ~queue_gate() { open(); }
  void open() {
    if (!_opened) _open.set_value();
    _opened = true;
  }

 private:
  std::promise<void> _open;
  bool _opened = false;
};

// The upload asks for the library's moods after every reply it applies.
// Demands made while one is under way (its reply not yet installed) are
// answered by one more request, for every song known by then.
TEST_F(MoodManagerTest, TheLibrarysDemandsWhileOneIsUnderWayBecomeOneMoreRequest) {
  const std::int64_t a = add_song("a");
  service_->set_mood_map(parse_array("[{\"relations\":[],\"songs\":[\"srv-a\",\"srv-c\"]}]"));
  mood_manager manager;
  std::int64_t c = 0;
  {
    queue_gate gate;
    manager.request_library_mood_map();
    ASSERT_TRUE(service_->wait_for_requests(1, std::chrono::seconds(30)));
    add_song("b");
    for (int i = 0; i < 5; ++i) manager.request_library_mood_map();
    c = add_song("c");
    manager.request_library_mood_map();
  }
  ASSERT_TRUE(eventually([&] { return manager.generation() == 3; }));
  drain_queue();
  const std::vector<stand_in::request_record> requests = service_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].body.find("\"songs\":[\"srv-a\"]"), std::string::npos) << requests[0].body;
  EXPECT_NE(requests[1].body.find("\"songs\":[\"srv-a\",\"srv-b\",\"srv-c\"]"), std::string::npos)
      << requests[1].body;
  mood_selection selection;
  manager.random_mood(selection);
  EXPECT_EQ(selection.songs, (std::vector<std::int64_t>{a, c}));

  // Once answered, the next demand is sent at once.
  manager.request_library_mood_map();
  ASSERT_TRUE(eventually([&] { return manager.generation() == 4; }));
  drain_queue();
  EXPECT_EQ(service_->requests().size(), 3u);
}

// A failed request ends the demand like a reply: the next one is sent.
TEST_F(MoodManagerTest, AFailedDemandLetsTheNextOneGo) {
  add_song("a");
  service_->set_mood_map(parse_array("[{\"relations\":[],\"songs\":[\"srv-a\"]}]"));
  stand_in::scripted_reply failure;
  failure.rpc_method = "get_mood_map";
  failure.content_type = std::string("application/json");
  failure.body = "{\"id\":5,\"jsonrpc\":\"2.0\",\"error\":{\"code\":42,\"message\":\"busy\"}}";
  ASSERT_TRUE(service_->script(failure));
  mood_manager manager;
  manager.request_library_mood_map();
  ASSERT_TRUE(service_->wait_for_requests(1, std::chrono::seconds(30)));
  EXPECT_EQ(manager.generation(), 1);
  // The failure's end may still be on its way: the demand goes out either
  // now or as that end's one more request.
  manager.request_library_mood_map();
  ASSERT_TRUE(eventually([&] { return manager.generation() == 2; }));
  drain_queue();
  EXPECT_EQ(service_->requests().size(), 2u);
}

TEST_F(MoodManagerTest, SelectionOfAnOlderMapIsBroughtUpToDate) {
  const std::int64_t a = add_song("a"), b = add_song("b"), c = add_song("c");
  mood_manager manager;
  give_reply(manager,
             "[{\"relations\":[],\"songs\":[\"srv-a\"]},"
             "{\"relations\":[],\"songs\":[\"srv-b\"]}]");
  std::vector<mood_selection> moods;
  manager.moods_of_song(b, moods);
  ASSERT_EQ(indices(moods), (std::vector<int>{1}));
  mood_selection selection = moods[0];

  give_reply(manager,
             "[{\"relations\":[{\"mood\":1,\"relation\":0.9}],\"songs\":[\"srv-b\"]},"
             "{\"relations\":[],\"songs\":[\"srv-c\"]}]");
  std::vector<mood_selection> related;
  manager.related_moods(selection, mood_group_same, related);
  EXPECT_EQ(selection.mood, 0);
  EXPECT_EQ(selection.generation, manager.generation());
  EXPECT_EQ(selection.songs, (std::vector<std::int64_t>{b}));
  ASSERT_EQ(indices(related), (std::vector<int>{1}));
  EXPECT_EQ(related[0].songs, (std::vector<std::int64_t>{c}));
  (void)a;
}

TEST_F(MoodManagerTest, EmptyMapAnswersNothingAndOutOfRangeRelationsAreSkipped) {
  mood_manager manager;
  EXPECT_TRUE(manager.has_no_moods());
  mood_selection selection{7, 1, {1, 2}};
  manager.random_mood(selection);
  EXPECT_EQ(selection.mood, 7);
  std::vector<mood_selection> related;
  manager.related_moods(selection, mood_group_same, related);
  EXPECT_TRUE(related.empty());

  give_reply(manager,
             "[{\"relations\":[{\"mood\":-1,\"relation\":0.9},{\"mood\":2.5,\"relation\":0.9},"
             "{\"mood\":5,\"relation\":0.9},{\"mood\":0,\"relation\":0.9}],\"songs\":[]}]");
  selection = {0, manager.generation(), {}};
  manager.related_moods(selection, mood_group_same, related);
  EXPECT_EQ(indices(related), (std::vector<int>{0}));
  for (int group : {-1, 3}) {
    related.clear();
    manager.related_moods(selection, group, related);
    EXPECT_TRUE(related.empty());
  }
}

}  // namespace
}  // namespace core2
