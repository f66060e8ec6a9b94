// core2::batch_reader: a thread of its own that reads the files of import
// batches (taglib_fill_song_tags::read_batch) in the order they are handed
// over, so that an importer goes on walking and writing while files are
// read. One thread serves every batch of a run and so keeps one database
// connection (the tag reader reads settings) instead of opening one per
// batch. The covers that reading a batch wrote are synced before the
// batch is handed back, so the writer never waits for the disk: a helper
// thread syncs them while the next batch is read.
//
//   batch_reader reader;
//   reader.read(std::move(batch));               // returns at once
//   while (auto done = reader.take(reader.pending() > 2)) write(*done);
//   ...
//   while (auto done = reader.take(true)) write(*done);  // the rest
//
// A walk on another thread hands batches over while the owner writes:
//
//   reader.open();                               // take(true) now waits
//   // walking thread: reader.wait_for_room(8); reader.read(...); ...
//   //                 reader.close();           // no more batches
//   while (auto done = reader.take(true)) write(*done);
//
// Threads: the owner's thread takes; one thread at a time hands batches
// over (read, wait_for_room, close), the owner's or one other; open
// and pending may be called from either. A batch is the reader's
// from read until take hands it back. The destructor lets the
// batch being read finish, drops the others and joins the thread. Once
// the stop flag given at construction is set, the batch being read ends
// before its next file (and within a bounded time inside one), and the
// batches after it are handed back unread.
#ifndef HARMOVANTA_CORE2_IMPORTER_BATCH_READER_H_
#define HARMOVANTA_CORE2_IMPORTER_BATCH_READER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "dbschema/song.h"
#include "importer/fill_song_tags.h"
#include "utils/mutex.h"

namespace core2 {

// One batch of an import: the changed and the new songs, and what their
// files told once read.
struct import_batch {
  std::vector<song> updates, inserts;
  std::vector<file_tags> update_tags, insert_tags;
};

class batch_reader {
 public:
  // The threads that read one batch's files by default: a few, leaving
  // the importer's own thread a core.
  static unsigned default_threads();

  // `stop` (may be null) outlives the reader. A batch's files are read by
  // `threads` threads; its songs keep their order.
  explicit batch_reader(const std::atomic<bool>* stop = nullptr, unsigned threads = 1);
  ~batch_reader();

  batch_reader(const batch_reader&) = delete;
  batch_reader& operator=(const batch_reader&) = delete;

  // Queues `batch` to be read after those handed over before it.
  void read(std::unique_ptr<import_batch> batch) EXCLUDES(_lock);
  // The oldest batch handed over, once it is read. Without `wait`, null
  // while it is still being read; with it, waits. Null when none is
  // pending and the reader is not open.
  std::unique_ptr<import_batch> take(bool wait) EXCLUDES(_lock);
  // Until close(), take(true) waits for batches still to be handed over.
  void open() EXCLUDES(_lock);
  void close() EXCLUDES(_lock);
  // Waits until fewer than `most` batches are handed over and not yet
  // taken back.
  void wait_for_room(std::size_t most) EXCLUDES(_lock);
  // The batches handed over and not yet taken back.
  std::size_t pending() EXCLUDES(_lock);

 private:
  void run() EXCLUDES(_lock);

  mutex _lock;
  std::condition_variable _changed;
  // In the order given. The batch being read is the reader's alone, read
  // and filled without the lock; the deque itself only under it.
  std::deque<std::unique_ptr<import_batch>> _batches GUARDED_BY(_lock);
  // How many at the front of _batches are read, their covers synced.
  std::size_t _read GUARDED_BY(_lock) = 0;
  bool _open GUARDED_BY(_lock) = false;  // more batches may come
  bool _quit GUARDED_BY(_lock) = false;
  const std::atomic<bool>* _stop;
  const unsigned _threads;
  std::thread _thread;  // last: starts when everything above exists
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_BATCH_READER_H_
