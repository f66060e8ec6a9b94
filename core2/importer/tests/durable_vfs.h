// testing::durable_vfs: a power cut for SQLite, as a VFS over the default
// one. Every database and write-ahead log it opens keeps a durable image:
// the file's content as of its last sync (or as found when first opened).
// cut_power() writes those images to another folder: what a disk that
// loses every unsynced write would hold after a power cut at that moment.
//
//   testing::durable_vfs vfs;          // the default VFS from now on
//   ... writes through new connections ...
//   vfs.cut_power(folder);             // the images, by file name
//
// Connections opened before it keep the VFS they had; the test writes
// through new ones (the importer's worker opens its own). Files opened
// through it use it to their close: a test whose core threads keep
// connections to the end of the process lets it live as long. Unsynced writes
// of the files are simply lost, never partly kept: one of the states a
// real power cut may leave.
//
// Threads: any thread may use the files; cut_power and the sync hook may
// run on any thread.
#ifndef HARMOVANTA_CORE2_IMPORTER_TESTS_DURABLE_VFS_H_
#define HARMOVANTA_CORE2_IMPORTER_TESTS_DURABLE_VFS_H_

#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <boost/filesystem/path.hpp>

namespace core2 {
namespace testing {

class durable_vfs {
 public:
  // Registers itself as the default VFS, over the one that was.
  durable_vfs() {
    _real = sqlite3_vfs_find(nullptr);
    _vfs = *_real;
    _vfs.zName = "durable";
    _vfs.szOsFile = static_cast<int>(sizeof(file)) + _real->szOsFile;
    _vfs.pAppData = this;
    _vfs.xOpen = &durable_vfs::open;
    instance() = this;
    sqlite3_vfs_register(&_vfs, 1);
  }
  ~durable_vfs() {
    sqlite3_vfs_register(_real, 1);
    sqlite3_vfs_unregister(&_vfs);
    instance() = nullptr;
  }
  durable_vfs(const durable_vfs&) = delete;
  durable_vfs& operator=(const durable_vfs&) = delete;

  // Called after each sync of a main database file, with its path.
  void on_database_sync(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> hold(_lock);
    _on_database_sync = std::move(hook);
  }

  // Writes the durable image of every file to `folder`, by file name.
  void cut_power(const boost::filesystem::path& folder) {
    std::lock_guard<std::mutex> hold(_lock);
    for (const auto& image : _images) {
      std::ofstream out((folder / boost::filesystem::path(image.first).filename()).string(),
                        std::ios::binary | std::ios::trunc);
      out.write(image.second.data(), static_cast<std::streamsize>(image.second.size()));
    }
  }

 private:
  struct file {
    sqlite3_file base;
    durable_vfs* owner;
    bool tracked;  // a main database or a write-ahead log
    bool database;
    char path[512];
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };

  static durable_vfs*& instance() {
    static durable_vfs* current = nullptr;
    return current;
  }

  static file* as(sqlite3_file* f) { return reinterpret_cast<file*>(f); }

  // The whole content of `f` as it reads now.
  static std::string content(sqlite3_file* real) {
    sqlite3_int64 size = 0;
    if (real->pMethods->xFileSize(real, &size) != SQLITE_OK || size <= 0) return std::string();
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (real->pMethods->xRead(real, &bytes[0], static_cast<int>(size), 0) != SQLITE_OK)
      return std::string();
    return bytes;
  }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out) {
    auto* self = static_cast<durable_vfs*>(vfs->pAppData);
    file* wrapped = as(f);
    wrapped->owner = self;
    wrapped->base.pMethods = nullptr;
    const int rc = self->_real->xOpen(self->_real, name, wrapped->real(), flags, out);
    if (rc != SQLITE_OK) return rc;
    wrapped->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    wrapped->tracked = name != nullptr && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0 &&
                       std::strlen(name) < sizeof wrapped->path;
    if (wrapped->tracked) {
      std::strcpy(wrapped->path, name);
      std::lock_guard<std::mutex> hold(self->_lock);
      if (self->_images.count(name) == 0) self->_images[name] = content(wrapped->real());
    }
    std::lock_guard<std::mutex> hold(self->_lock);
    if (self->_methods.xClose == nullptr) self->fill_methods(*wrapped->real()->pMethods);
    wrapped->base.pMethods = &self->_methods;
    return SQLITE_OK;
  }

  // The table of every wrapped file: the underlying one with each entry
  // going through this VFS.
  void fill_methods(const sqlite3_io_methods& underneath) {
    sqlite3_io_methods m = underneath;
    m.xClose = &durable_vfs::close;
    m.xRead = &durable_vfs::read;
    m.xWrite = &durable_vfs::write;
    m.xTruncate = &durable_vfs::truncate;
    m.xSync = &durable_vfs::sync;
    m.xFileSize = &durable_vfs::file_size;
    m.xLock = &durable_vfs::lock;
    m.xUnlock = &durable_vfs::unlock;
    m.xCheckReservedLock = &durable_vfs::check_reserved_lock;
    m.xFileControl = &durable_vfs::file_control;
    m.xSectorSize = &durable_vfs::sector_size;
    m.xDeviceCharacteristics = &durable_vfs::device_characteristics;
    m.xShmMap = &durable_vfs::shm_map;
    m.xShmLock = &durable_vfs::shm_lock;
    m.xShmBarrier = &durable_vfs::shm_barrier;
    m.xShmUnmap = &durable_vfs::shm_unmap;
    m.xFetch = &durable_vfs::fetch;
    m.xUnfetch = &durable_vfs::unfetch;
    _methods = m;
  }

  static int sync(sqlite3_file* f, int flags) {
    file* w = as(f);
    const int rc = w->real()->pMethods->xSync(w->real(), flags);
    if (rc != SQLITE_OK || !w->tracked) return rc;
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard<std::mutex> hold(w->owner->_lock);
      w->owner->_images[w->path] = content(w->real());
      if (w->database) hook = w->owner->_on_database_sync;
    }
    if (hook) hook(w->path);
    return rc;
  }

  // The rest goes to the file of the VFS underneath.
  static int close(sqlite3_file* f) { return as(f)->real()->pMethods->xClose(as(f)->real()); }
  static int read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
    return as(f)->real()->pMethods->xRead(as(f)->real(), p, n, at);
  }
  static int write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    return as(f)->real()->pMethods->xWrite(as(f)->real(), p, n, at);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) {
    return as(f)->real()->pMethods->xTruncate(as(f)->real(), size);
  }
  static int file_size(sqlite3_file* f, sqlite3_int64* size) {
    return as(f)->real()->pMethods->xFileSize(as(f)->real(), size);
  }
  static int lock(sqlite3_file* f, int level) {
    return as(f)->real()->pMethods->xLock(as(f)->real(), level);
  }
  static int unlock(sqlite3_file* f, int level) {
    return as(f)->real()->pMethods->xUnlock(as(f)->real(), level);
  }
  static int check_reserved_lock(sqlite3_file* f, int* out) {
    return as(f)->real()->pMethods->xCheckReservedLock(as(f)->real(), out);
  }
  static int file_control(sqlite3_file* f, int op, void* arg) {
    return as(f)->real()->pMethods->xFileControl(as(f)->real(), op, arg);
  }
  static int sector_size(sqlite3_file* f) {
    return as(f)->real()->pMethods->xSectorSize(as(f)->real());
  }
  static int device_characteristics(sqlite3_file* f) {
    return as(f)->real()->pMethods->xDeviceCharacteristics(as(f)->real());
  }
  static int shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
    return as(f)->real()->pMethods->xShmMap(as(f)->real(), region, size, extend, p);
  }
  static int shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return as(f)->real()->pMethods->xShmLock(as(f)->real(), offset, n, flags);
  }
  static void shm_barrier(sqlite3_file* f) { as(f)->real()->pMethods->xShmBarrier(as(f)->real()); }
  static int shm_unmap(sqlite3_file* f, int remove) {
    return as(f)->real()->pMethods->xShmUnmap(as(f)->real(), remove);
  }
  static int fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** p) {
    return as(f)->real()->pMethods->xFetch(as(f)->real(), at, n, p);
  }
  static int unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
    return as(f)->real()->pMethods->xUnfetch(as(f)->real(), at, p);
  }

  sqlite3_vfs* _real = nullptr;
  sqlite3_vfs _vfs{};
  sqlite3_io_methods _methods{};  // one table: the underlying files share theirs
  std::mutex _lock;
  std::map<std::string, std::string> _images;  // path -> content as last synced
  std::function<void(const std::string&)> _on_database_sync;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_TESTS_DURABLE_VFS_H_
