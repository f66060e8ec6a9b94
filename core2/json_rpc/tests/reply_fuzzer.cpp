/*
 * Builds reply texts from one seeded random generator and pushes them through the reply readers,
 * counting what comes out. For each id, one request object carrying that id's method reads every
 * text; whatever response or error it yields is turned back into JSON. A text that parses as an
 * object is then read a second time by the class registered for the id, whatever the text's own
 * "id" has become. The first exception ends the run, and its message and text are kept in the
 * returned figures.
 */
#include "reply_fuzzer.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <random>
#include <vector>

#include "json_rpc/json_request.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core_facade/web_service_replies.h"
#include "utils/json_text.h"
#include "web_client/json_error.h"
#include "web_client/json_response_registry.h"

namespace core2 {
namespace testing {
namespace {

// Every result key of every method, with values of their own kinds.
const char kKitchenSink[] =
    R"("result":{"userId":"u","reassign":[{"oldId":"o","uploadId":"p","newId":"n"}],)"
    R"("challenge":"c","status":"trusted","songsIds":{"1":"s1","2":"s2"},)"
    R"("songsUploadIds":{"1":"u1"},"fingerprint":{"offset":1,"length":30,"full":["u1"],)"
    R"("part":["u2"]},"preview":{"offset":0,"length":0,"full":[],"part":[]},)"
    R"("uploadedPlaylists":2,"moods":[{"relations":[{"mood":1,"relation":0.5}],)"
    R"("songs":["a","b"]}],"removedSongs":3,"uploadedListens":4,)"
    R"("artworks":[{"songIds":["a"],"urls":[{"url":"http://x/1.png","width":300.7,)"
    R"("height":300}]}],"artworkPreferences":1,"uploadedSongId":"up",)"
    R"("song":{"title":"t","artist":"a","album":"b","genre":"g","songId":"s"},)"
    R"("songs":{"s1":{"title":"t","artist":"a","album":"b","genre":"g"}},)"
    R"("account":"ann","added":1,"removed":0,"features":{"f":"1"},"users":{"d":"Desk"},)"
    R"("p2pSessionId":"0123456789abcdef0123456789abcdef","relayAddress":3355551936,)"
    R"("relayPort":55555.0,"peers":[{"userId":"d","publicPort":4464,"privatePort":4464,)"
    R"("publicAddress":3355551936,"privateAddresses":[16777343,3355551936]}],)"
    R"("hotSongs":["a"],"weights":[1,0.5],"message":"m","code":300,"data":{"url":"http://l"}}})";

// The order matters, because other code picks from slices by index. Entries 0 to 15, null up to
// "x", are complete JSON values that random_value() can place anywhere; entries 5 to 13, 1e999 up
// to 0.5, are the numbers that mutate() swaps in. A token added in the middle shifts both slices.
const char* const kTokens[] = {"null",        "true",        "false",
                               "0",           "-0",          "1e999",
                               "-1e999",      "1e308",       "4294967296",
                               "-2147483649", "2147483648",  "18446744073709551616",
                               "9.3e18",      "0.5",         "\"\"",
                               "\"x\"",       "\"\\u0000\"", "\"\\ud800\"",
                               "[]",          "{}",          "[[[[[[[[",
                               "]]]]",        "{\"a\":",     ",",
                               ":",           "}",           "]",
                               "\"id\":",     "\"result\":", "\"error\":{\"code\":1001}",
                               "\"data\":",   "\xff\xfe",    "\"code\":300"};

// Holds the generator state, so each text depends on all the draws made before it.
class fuzzer {
 public:
  explicit fuzzer(std::uint32_t seed) : _random(seed) {}

  // Of the 20 equally likely draws, 4 give a text built from scratch and the other 16 give the
  // full reply after one to four mutations.
  std::string reply_for(int id) {
    // The tail of kKitchenSink closes both the result and this outer object, so no brace is added
    // here.
    const std::string sink =
        "{\"id\":" + std::to_string(id) + ",\"jsonrpc\":\"2.0\"," + kKitchenSink;
    switch (pick(20)) {
      case 0:
        return random_bytes();
      case 1:
        return random_value(0);
      case 2:
        return "{\"id\":" + std::to_string(id) + ",\"result\":" + random_value(0) + "}";
      case 3:
        return "{\"id\":" + std::to_string(id) + ",\"error\":" + random_value(0) + "}";
      default:
        break;
    }
    std::string text = sink;
    // Mutations stack: a later one may hit a token inserted by an earlier one, or a text that an
    // earlier cut left empty.
    for (int n = 1 + pick(4); n > 0; --n) mutate(text);
    return text;
  }

 private:
  // Gives 0 to n - 1. n must be above zero, as the modulo would otherwise divide by zero.
  int pick(int n) { return static_cast<int>(_random() % static_cast<unsigned>(n)); }

  std::string random_bytes() {
    // The length is 0 to 63, so the readers also meet the empty text.
    std::string s(pick(64), '\0');
    for (char& c : s) c = static_cast<char>(_random());
    return s;
  }

  // Nesting is bounded: arrays and objects are drawn at depths 0 to 5, and from depth 6 on just
  // the four scalar kinds are left, which ends the recursion.
  std::string random_value(int depth) {
    const int kind = depth > 5 ? pick(4) : pick(6);
    switch (kind) {
      case 0:
        return kTokens[pick(16)];
      case 1:
        return "\"" + std::string(1, static_cast<char>('a' + pick(26))) + "\"";
      case 2:
        // The 32-bit draw is widened before printing, so the number runs from 0 to 4294967295 and
        // can exceed a signed 32-bit integer; half of them get a fraction.
        return std::to_string(static_cast<std::int64_t>(_random())) + (pick(2) ? ".5" : "");
      case 3:
        return pick(2) ? "null" : "true";
      case 4: {
        std::string s = "[";
        // n counts down, so the comma is left out after the last element: n = 3 gives v,v,v and n
        // = 0 gives [].
        for (int n = pick(4); n > 0; --n) s += random_value(depth + 1) + (n > 1 ? "," : "");
        return s + "]";
      }
      default: {
        // pick(15) below must match the number of keys here. Keys are drawn independently, so one
        // object may hold the same key twice.
        static const char* const kKeys[] = {
            "id",    "result", "error",   "songs",     "peers",         "code",     "url",  "urls",
            "moods", "data",   "songIds", "relayPort", "publicAddress", "reassign", "users"};
        std::string s = "{";
        for (int n = pick(4); n > 0; --n)
          s += "\"" + std::string(kKeys[pick(15)]) + "\":" + random_value(depth + 1) +
               (n > 1 ? "," : "");
        return s + "}";
      }
    }
  }

  void mutate(std::string& text) {
    // An earlier erase or cut can leave nothing, and the modulo below needs a size above zero.
    if (text.empty()) {
      text = kTokens[pick(sizeof kTokens / sizeof *kTokens)];
      return;
    }
    const std::size_t at = _random() % text.size();
    switch (pick(6)) {
      case 0:
        text[at] = static_cast<char>(text[at] ^ (1 << pick(8)));
        break;
      case 1:
        text.insert(at, kTokens[pick(sizeof kTokens / sizeof *kTokens)]);
        break;
      case 2:
        // erase() stops at the end of the text, so a count reaching past it is harmless.
        text.erase(at, 1 + pick(16));
        break;
      case 3:
        text.insert(at, text.substr(at, 1 + pick(32)));
        break;
      case 4:
        // Cuts the tail off, as a broken transfer would; at = 0 leaves an empty text.
        text.resize(at);
        break;
      default: {
        // A number of the text becomes a hostile one.
        const std::size_t digit = text.find_first_of("0123456789", at);
        // The search starts at the random position, so there may be no digit left, and the text
        // then stays as it is.
        if (digit == std::string::npos) break;
        const std::size_t end = text.find_first_not_of("0123456789.e+-", digit);
        // When the position falls inside a number, its head survives: landing on the third digit
        // of 55555.0 with token 1e999 gives 551e999. Digits inside strings are hit as well.
        text.replace(digit, end == std::string::npos ? std::string::npos : end - digit,
                     kTokens[5 + pick(9)]);
      }
    }
  }

  std::mt19937 _random;
};

// A request of the method that replies of `id` answer: it reads them.
class reader_for : public json_request {
 public:
  // The request is never sent; it exists so that read_reply() can be called on it, hence the empty
  // handlers.
  explicit reader_for(int id) : json_request(handler(), handler(), 0, false) {
    set_method(json_response_registry::method_of(id));
  }
};

}  // namespace

// Ids are clamped to 1 to 25, so a range such as -3 to 40 runs all 25 and a reversed one returns
// zero figures. The generator is shared across ids, so starting at another first_id or changing
// per_method gives an id different texts; repeat a failure with the same arguments.
fuzz_figures fuzz_replies(int per_method, std::uint32_t seed, int first_id, int last_id) {
  // Comes first, since the loop asks the registry for method names and response classes.
  register_web_service_replies();
  // The reading request takes its user id from the settings; one held in
  // memory keeps the library database out of the run.
  settings_store::instance().set_string(settings_keys::user_id, "fuzz", false);
  fuzz_figures figures;
  fuzzer f(seed);
  for (int id = std::max(first_id, 1); id <= std::min(last_id, 25); ++id) {
    const reader_for reader(id);
    for (int i = 0; i < per_method; ++i) {
      const std::string text = f.reply_for(id);
      try {
        // Counted before reading, so the text that fails is included.
        ++figures.replies;
        json_request_base::reply_outcome outcome = reader.read_reply(text);
        if (outcome.response) {
          ++figures.responses;
          picojson::object written;
          outcome.response->to_json(written);
          // The string is dropped; the call matters because picojson throws on numbers it cannot
          // write, such as infinity.
          picojson::value(written).serialize();
        }
        if (outcome.error) {
          ++figures.errors;
          picojson::object written;
          outcome.error->to_json(written);
          picojson::value(written).serialize();
        }
        picojson::value parsed;
        // This reading skips the dispatch by "id", so a text whose id was damaged still reaches
        // the class under test.
        if (parse_json(text, parsed) && parsed.is<picojson::object>()) {
          std::unique_ptr<json_response> response = json_response_registry::create(id);
          response->from_json(parsed.get<picojson::object>());
          picojson::object written;
          response->to_json(written);
          picojson::value(written).serialize();
        }
      } catch (const std::exception& e) {
        // Returning at once keeps the first failure from being overwritten. The text goes in raw
        // and may hold unprintable bytes.
        figures.failure = "id " + std::to_string(id) + ": " + e.what() + ": " + text;
        return figures;
      }
    }
  }
  return figures;
}

}  // namespace testing
}  // namespace core2
