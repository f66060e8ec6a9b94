// Test fixture of the artwork tests: a new library in a folder of the
// test's own with an artworks folder beside it, the stand-in web service
// (seeded by each test with songs' candidate images), the core started
// (async queue and communication workers running) and an image check that
// refuses files beginning with "not an image".
#ifndef HARMOVANTA_CORE2_ARTWORKS_TESTS_ARTWORK_FIXTURE_H_
#define HARMOVANTA_CORE2_ARTWORKS_TESTS_ARTWORK_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <picojson.h>
#include <boost/filesystem.hpp>

#include "async_queue/async_queue.h"
#include "core/testing/stand_in_service.h"
#include "core/testing/started_library.h"
#include "core_facade/core_facade.h"
#include "utils/testing/wait_until.h"
#include "web_client/communication_manager.h"

namespace core2 {
namespace testing {

constexpr const char* kNotAnImage = "not an image";

// The files the image check was asked about: (file name, valid).
struct checked_files {
  std::mutex lock;
  std::vector<std::pair<std::string, bool>> files;
};

class marker_checker : public check_artwork {
 public:
  explicit marker_checker(std::shared_ptr<checked_files> checked) : _checked(std::move(checked)) {}

  bool is_valid(const std::string& utf8_path) override {
    std::FILE* f = std::fopen(utf8_path.c_str(), "rb");
    if (f == nullptr) return false;
    char head[12] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    const bool valid = std::string(head, n) != kNotAnImage;
    std::lock_guard<std::mutex> guard(_checked->lock);
    _checked->files.emplace_back(boost::filesystem::path(utf8_path).filename().string(), valid);
    return valid;
  }

 private:
  std::shared_ptr<checked_files> _checked;
};

// One image the stand-in serves at /art/<name>.
struct seeded_art {
  std::string name;
  std::string content_type;
  std::string data;
};

class artwork_fixture : public started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    art_dir_ = dir_.file("artworks");
    boost::filesystem::create_directories(art_dir_);
    settings_store::instance().set_string(settings_keys::artworks_path, art_dir_, false);
    server_ = start_stand_in(service_settings::url_and_user);
    ASSERT_TRUE(server_);
    core_facade::instance().set_image_checker(new marker_checker(checked_), true);
  }

  // The workers end before the process does (and before the stand-in
  // goes away), so nothing of theirs runs into the exit.
  void TearDown() override {
    communication_manager::instance().stop();
    async_queue::instance().stop();
  }

  // The stand-in serves `art` and answers each server id with its images.
  void seed(const std::vector<seeded_art>& art,
            const std::vector<std::pair<std::string, std::vector<std::string>>>& artworks) {
    picojson::array arts, links;
    for (const seeded_art& a : art) {
      picojson::object o;
      o["name"] = picojson::value(a.name);
      o["contentType"] = picojson::value(a.content_type);
      o["data"] = picojson::value(a.data);
      arts.push_back(picojson::value(o));
    }
    for (const auto& song : artworks)
      for (const std::string& name : song.second) {
        picojson::object o;
        o["serverId"] = picojson::value(song.first);
        o["art"] = picojson::value(name);
        o["width"] = picojson::value(300.0);
        o["height"] = picojson::value(300.0);
        links.push_back(picojson::value(o));
      }
    picojson::object seed;
    seed["art"] = picojson::value(arts);
    seed["artworks"] = picojson::value(links);
    std::string error;
    ASSERT_TRUE(server_->state().seed(picojson::value(seed), &error)) << error;
  }

  // A songs row with this server id; answers its song_id.
  std::int64_t add_song_with_server_id(const std::string& server_id) {
    orm::sqlite3stmt insert(db().db(),
                            "INSERT INTO songs (song_filename, song_server_id, song_content_hash) "
                            "VALUES (?, ?, 7)");
    insert.bind_string(1, "/music/" + std::to_string(++songs_added_) + ".mp3");
    insert.bind_string(2, server_id);
    EXPECT_EQ(insert.step(), SQLITE_DONE);
    return db().last_insert_rowid();
  }

  // The "get_artwork" calls the stand-in received: (the call's "id", its
  // "songs").
  std::vector<std::pair<int, std::vector<std::string>>> artwork_calls() const {
    std::vector<std::pair<int, std::vector<std::string>>> calls;
    for (const stand_in::request_record& r : server_->requests()) {
      if (r.path != "/service.php") continue;
      picojson::value v;
      if (!picojson::parse(v, r.body).empty() || !v.is<picojson::object>()) continue;
      const picojson::object& o = v.get<picojson::object>();
      if (!o.count("method") || o.at("method").to_str() != "get_artwork") continue;
      std::vector<std::string> songs;
      for (const picojson::value& s :
           o.at("params").get<picojson::object>().at("songs").get<picojson::array>())
        songs.push_back(s.get<std::string>());
      calls.emplace_back(static_cast<int>(o.at("id").get<double>()), songs);
    }
    return calls;
  }

  // The requests of `path` the stand-in received.
  std::size_t requests_of(const std::string& path) const {
    std::size_t n = 0;
    for (const stand_in::request_record& r : server_->requests())
      if (r.path == path) ++n;
    return n;
  }

  // The names of the files in the artworks folder, sorted.
  std::vector<std::string> art_files() const {
    std::vector<std::string> names;
    for (boost::filesystem::directory_iterator it(art_dir_), end; it != end; ++it)
      names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static bool is_artwork_name(const std::string& name, const std::string& extension) {
    if (name.size() != 32 + extension.size()) return false;
    if (name.compare(32, std::string::npos, extension) != 0) return false;
    return std::all_of(name.begin(), name.begin() + 32,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  }

  std::shared_ptr<checked_files> checked_ = std::make_shared<checked_files>();
  std::string art_dir_;
  std::unique_ptr<stand_in::web_service> server_;
  int songs_added_ = 0;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_ARTWORKS_TESTS_ARTWORK_FIXTURE_H_
