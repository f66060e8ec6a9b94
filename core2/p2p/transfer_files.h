// The transfer files of peer-to-peer work: received databases (".db" with
// SQLite's ".db-shm" and ".db-wal" beside them while open), received songs
// (".song") and diff databases built for peers (".send"), all directly in
// the folder named by the setting p2p_path.
//
// Threads: plain file-system calls; call when no transfer runs.
#ifndef HARMOVANTA_CORE2_P2P_TRANSFER_FILES_H_
#define HARMOVANTA_CORE2_P2P_TRANSFER_FILES_H_

#include <string>

namespace core2 {

// Deletes the regular files directly inside `folder` whose extension is
// ".db-shm", ".db-wal", ".db", ".send" or ".song"; nothing else, and
// nothing in sub-folders. The names are collected first, then removed;
// failures are ignored. An empty `folder` deletes nothing. Returns the
// number of files deleted.
int delete_transfer_files(const std::string& folder);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_P2P_TRANSFER_FILES_H_
