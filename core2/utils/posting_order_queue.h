// core2::posting_order_queue: a priority queue in which the highest
// priority leaves first and items of equal priority leave in the order
// they were posted.
//
// The command queue and the communication manager keep their work in it,
// so that, for instance, an importer's last batch and its finish command
// (both of one priority) always run in the order they were posted.
//
// Thread safety: none of its own; the owner guards it with its lock.
#ifndef HARMOVANTA_CORE2_UTILS_POSTING_ORDER_QUEUE_H_
#define HARMOVANTA_CORE2_UTILS_POSTING_ORDER_QUEUE_H_

#include <algorithm>
#include <cstdint>
#include <vector>

namespace core2 {

template <typename T>
class posting_order_queue {
 public:
  struct entry {
    T item;
    int priority;
    std::uint64_t sequence;  // posting order
  };

  // Queues `item` behind everything of its priority posted before.
  void push(T item, int priority) { push(entry{item, priority, _next_sequence++}); }

  // Queues an entry taken off earlier back under its first sequence number,
  // ahead of the entries of its priority posted after it.
  void push(const entry& e) {
    _heap.push_back(e);
    std::push_heap(_heap.begin(), _heap.end(), runs_later);
  }

  // Takes the entry that runs next off the queue; the queue must not be
  // empty.
  entry pop() {
    std::pop_heap(_heap.begin(), _heap.end(), runs_later);
    entry next = _heap.back();
    _heap.pop_back();
    return next;
  }

  bool empty() const { return _heap.empty(); }

  // Every queued entry, in no particular order.
  const std::vector<entry>& entries() const { return _heap; }

  // Empties the queue and answers what it held, in no particular order.
  std::vector<entry> take_all() {
    std::vector<entry> left;
    left.swap(_heap);
    return left;
  }

 private:
  // The heap keeps the greatest element in front: a higher priority, or
  // for equal priorities the earlier posting.
  static bool runs_later(const entry& a, const entry& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.sequence > b.sequence;
  }

  std::vector<entry> _heap;
  std::uint64_t _next_sequence = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_POSTING_ORDER_QUEUE_H_
