// Test helper: feeds mutated and random reply texts to the reply readers of
// the 25 methods. Each reply is read twice: through a request's reply
// reading (parse, dispatch by "id", the class's reader) and, when it parses
// as an object, directly by the class of the method under test. Every
// response read is written back and serialised, which must not throw.
//
// The corpus is one reply per method holding every result key of every
// method, and a few broken ones; mutations flip, insert, delete, repeat and
// cut bytes and put hostile tokens (huge and non-finite numbers, deep
// nesting, wrong kinds) in. Deterministic for a given seed.
#ifndef HARMOVANTA_CORE2_JSON_RPC_TESTS_REPLY_FUZZER_H_
#define HARMOVANTA_CORE2_JSON_RPC_TESTS_REPLY_FUZZER_H_

#include <cstdint>
#include <string>

namespace core2 {
namespace testing {

struct fuzz_figures {
  std::uint64_t replies = 0;    // texts read
  std::uint64_t responses = 0;  // of them read into a response
  std::uint64_t errors = 0;     // read into an error
  std::string failure;          // empty: nothing went wrong
};

// `per_method` replies for each type id from `first_id` to `last_id`.
fuzz_figures fuzz_replies(int per_method, std::uint32_t seed, int first_id = 1, int last_id = 25);

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_JSON_RPC_TESTS_REPLY_FUZZER_H_
