// Owners of the two objects posix_spawn takes: the list of what the child
// does with its descriptors before it runs, and its attributes (signal
// mask, dispositions). Each is initialised when made and destroyed with
// its scope.
//
//   spawn_actions actions;
//   posix_spawn_file_actions_addopen(&actions.actions, 0, "/dev/null", O_RDONLY, 0);
//   posix_spawn(&pid, path, &actions.actions, nullptr, argv, envp);
//
// Threads: an owner belongs to the thread that made it.
#ifndef HARMOVANTA_CORE2_UTILS_SPAWN_OWNERS_H_
#define HARMOVANTA_CORE2_UTILS_SPAWN_OWNERS_H_

#include <spawn.h>

namespace core2 {

struct spawn_actions {
  spawn_actions() { posix_spawn_file_actions_init(&actions); }
  ~spawn_actions() { posix_spawn_file_actions_destroy(&actions); }
  spawn_actions(const spawn_actions&) = delete;
  spawn_actions& operator=(const spawn_actions&) = delete;
  posix_spawn_file_actions_t actions;
};

struct spawn_attributes {
  spawn_attributes() { posix_spawnattr_init(&attributes); }
  ~spawn_attributes() { posix_spawnattr_destroy(&attributes); }
  spawn_attributes(const spawn_attributes&) = delete;
  spawn_attributes& operator=(const spawn_attributes&) = delete;
  posix_spawnattr_t attributes;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_SPAWN_OWNERS_H_
