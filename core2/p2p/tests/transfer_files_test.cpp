/*
 * Checks which files the transfer clean-up removes and which it leaves, using real files in
 * temporary folders. Two tests call delete_transfer_files directly and compare its count and what
 * is left on disk. The third shuts down a p2p_manager that is not running while the setting
 * p2p_path names the test's folder.
 */
#include "p2p/transfer_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include <boost/filesystem.hpp>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "p2p/p2p_manager.h"
#include "utils/testing/temp_dir.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;

std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> out;
  for (fs::directory_iterator it(folder), end; it != end; ++it)
    out.insert(it->path().filename().string());
  return out;
}

void touch(const fs::path& file) { std::ofstream(file.string()) << "x"; }

TEST(TransferFilesTest, DeletesOnlyTransferFilesDirectlyInTheFolder) {
  testing::temp_dir dir;
  // The first five names match. "keep.db.bak" has the extension ".bak", "keep.DB" differs in case,
  // and "song" has no dot and so no extension.
  for (const char* name : {"peer_1.db", "peer_1.db-shm", "peer_1.db-wal", "diff.send", "abc.song",
                           "keep.mp3", "keep.db.bak", "keep.DB", "keep", "song"})
    touch(dir.path() / name);
  fs::create_directory(dir.path() / "sub");
  touch(dir.path() / "sub" / "nested.db");
  // A matching name is not enough: a directory must survive.
  fs::create_directory(dir.path() / "folder.db");

  EXPECT_EQ(delete_transfer_files(dir.path().string()), 5);
  EXPECT_EQ(names(dir.path()), (std::set<std::string>{"keep.mp3", "keep.db.bak", "keep.DB", "keep",
                                                      "song", "sub", "folder.db"}));
  EXPECT_TRUE(fs::exists(dir.path() / "sub" / "nested.db"));
}

TEST(TransferFilesTest, UnsetOrMissingFolderDeletesNothing) {
  testing::temp_dir dir;
  touch(dir.path() / "x.db");
  const fs::path old = fs::current_path();
  // With "x.db" in the working directory, an empty path taken as the current folder would delete
  // it and show up here.
  fs::current_path(dir.path());
  EXPECT_EQ(delete_transfer_files(""), 0);
  fs::current_path(old);
  EXPECT_TRUE(fs::exists(dir.path() / "x.db"));
  EXPECT_EQ(delete_transfer_files((dir.path() / "missing").string()), 0);
}

TEST(P2pManagerTest, ShutdownWithoutServiceKeepsFiles) {
  testing::temp_dir dir;
  touch(dir.path() / "x.db");
  settings_store::instance().set_string(settings_keys::p2p_path, dir.path().string(), false);
  p2p_manager manager;
  EXPECT_FALSE(manager.is_running());
  manager.shutdown();
  EXPECT_TRUE(fs::exists(dir.path() / "x.db"));
}

}  // namespace
}  // namespace core2
