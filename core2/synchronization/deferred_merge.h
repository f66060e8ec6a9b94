// Deferred merges: a merge that finds sync blocked waits on a thread of its
// own, which checks once a second whether sync is allowed again and then
// runs the merge's re-post. The synchronization manager's shut-down ends
// every waiting thread without running its re-post; merges deferred after
// that are dropped.
//
// Threads: any thread may start one; stop_deferred_merges waits for the
// threads to end and must not be called from one of them.
#ifndef HARMOVANTA_CORE2_SYNCHRONIZATION_DEFERRED_MERGE_H_
#define HARMOVANTA_CORE2_SYNCHRONIZATION_DEFERRED_MERGE_H_

#include <functional>

namespace core2 {

void start_deferred_merge(std::function<void()> repost);
void stop_deferred_merges();
// How many deferred merges wait now.
int waiting_deferred_merges();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNCHRONIZATION_DEFERRED_MERGE_H_
