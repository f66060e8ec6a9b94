// core2::reply_bound: the most a reply of one JSON-RPC call may hold, in
// bytes and in JSON values (each string, number, literal, array and object,
// an object's keys among them: what scan_json of utils/json_text.h counts
// before picojson builds anything), as the longest honest reply of its
// method holds them.
//
// Every reply may carry what no method names: the envelope, the result's
// "userId" and a list of server-id reassignments; any_reply() is that, 512 KB
// and a value for every 16 bytes beyond 4,096 values. A method whose reply
// lists things adds what each can hold, by what the request asks (the
// songs it names) or by what the method's reply holds at most (the moods of
// a mood map, each related to each): plus(count, each). No reply holds more
// than most(): 16 MB and the values of 16 MB at one every 16 bytes beyond
// 4,096.
//
//   reply_bound b = reply_bound::any_reply().plus(songs.size(), {1024, 16});
//
// What a reply within a bound may cost the program while it is read, its
// body, the value picojson builds of it and the response read from that,
// is cost(): picojson holds each value in at most about 100 bytes besides
// its text.
//
// Thread safety: a plain value.
#ifndef HARMOVANTA_CORE2_JSON_RPC_REPLY_BOUND_H_
#define HARMOVANTA_CORE2_JSON_RPC_REPLY_BOUND_H_

#include <cstddef>

#include "utils/json_text.h"

namespace core2 {

struct reply_bound {
  std::size_t bytes = 0;
  std::size_t values = 0;

  static constexpr std::size_t any_reply_bytes = 512u << 10;
  static constexpr std::size_t most_bytes = 16u << 20;
  // The program's cost of a reply, for each byte of its body and for each
  // of its values.
  static constexpr std::size_t cost_per_byte = 3;
  static constexpr std::size_t cost_per_value = 128;

  static constexpr reply_bound any_reply() {
    return {any_reply_bytes, json_values_for(any_reply_bytes)};
  }
  static constexpr reply_bound most() { return {most_bytes, json_values_for(most_bytes)}; }

  // This bound and `count` things of at most `each`, to most() at the
  // most.
  constexpr reply_bound plus(std::size_t count, reply_bound each) const {
    return {added(bytes, count, each.bytes, most_bytes),
            added(values, count, each.values, most().values)};
  }

  constexpr std::size_t cost() const { return bytes * cost_per_byte + values * cost_per_value; }

 private:
  // `base` + `count` * `each`, to `limit` at the most, without overflow.
  static constexpr std::size_t added(std::size_t base, std::size_t count, std::size_t each,
                                     std::size_t limit) {
    if (base >= limit) return limit;
    if (each != 0 && count > (limit - base) / each) return limit;
    return base + count * each;
  }
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_JSON_RPC_REPLY_BOUND_H_
