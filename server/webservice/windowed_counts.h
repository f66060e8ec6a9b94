// stand_in::windowed_counts: how often something happened per key (a
// client address, an account, an account and a device) within a window that
// opens with its first count: the stand-in's ceilings on anonymous device
// logins and on wrong passwords.
//
//   windowed_counts<std::string> logins(30, std::chrono::seconds(60), 100000);
//   if (logins.reached(address, now)) return refuse();
//   logins.count(address, now);
//
// A count may be of an amount (bytes), the ceiling then in the same unit.
//
// A key whose window is over starts afresh. The table holds at most
// `most_keys` keys: beyond that the keys whose windows are over are
// dropped, and if all are still open the table starts afresh (a client
// would need that many addresses or accounts at once to get there).
//
// Threads: not safe on its own; its owner guards it with its lock.
#ifndef HARMOVANTA_SERVER_WEBSERVICE_WINDOWED_COUNTS_H_
#define HARMOVANTA_SERVER_WEBSERVICE_WINDOWED_COUNTS_H_

#include <chrono>
#include <cstddef>
#include <map>

namespace stand_in {

template <typename Key>
class windowed_counts {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  windowed_counts(int ceiling, std::chrono::steady_clock::duration window, std::size_t most_keys)
      : _ceiling(ceiling), _window(window), _most_keys(most_keys) {}

  // Whether `key` has been counted `ceiling` times within its window.
  bool reached(const Key& key, time_point now) {
    auto it = _counts.find(key);
    if (it == _counts.end()) return false;
    if (over(it->second, now)) {
      _counts.erase(it);
      return false;
    }
    return it->second.count >= _ceiling;
  }

  // Counts `amount` for `key`; its window opens now when it had none.
  void count(const Key& key, time_point now, int amount = 1) {
    auto it = _counts.find(key);
    if (it != _counts.end() && over(it->second, now)) {
      _counts.erase(it);
      it = _counts.end();
    }
    if (it == _counts.end()) {
      if (_counts.size() >= _most_keys) make_room(now);
      it = _counts.emplace(key, entry{0, now}).first;
    }
    it->second.count += amount;
  }

  // Forgets every count.
  void clear() { _counts.clear(); }

 private:
  struct entry {
    int count;
    time_point opened;
  };

  bool over(const entry& e, time_point now) const { return now - e.opened >= _window; }

  void make_room(time_point now) {
    for (auto it = _counts.begin(); it != _counts.end();)
      it = over(it->second, now) ? _counts.erase(it) : std::next(it);
    if (_counts.size() >= _most_keys) _counts.clear();
  }

  int _ceiling;
  std::chrono::steady_clock::duration _window;
  std::size_t _most_keys;
  std::map<Key, entry> _counts;
};

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_WEBSERVICE_WINDOWED_COUNTS_H_
