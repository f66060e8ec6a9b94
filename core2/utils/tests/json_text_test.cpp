#include "utils/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "utils/testing/small_stack.h"

namespace core2 {
namespace {

// `levels` objects {"a": ...} around 1.
std::string nested_objects(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{\"a\":";
  return text + "1" + std::string(static_cast<std::size_t>(levels), '}');
}

std::string nested_arrays(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') + "1" +
         std::string(static_cast<std::size_t>(levels), ']');
}

// The number at the bottom of a nest of one-element arrays and objects;
// -1 when it is not there. Walks down without recursion.
double bottom(const picojson::value& top) {
  const picojson::value* v = &top;
  for (;;) {
    if (v->is<picojson::array>() && v->get<picojson::array>().size() == 1) {
      v = &v->get<picojson::array>()[0];
    } else if (v->is<picojson::object>() && v->get<picojson::object>().size() == 1) {
      v = &v->get<picojson::object>().begin()->second;
    } else {
      return v->is<double>() ? v->get<double>() : -1;
    }
  }
}

// Every text is parsed, and its value destroyed, on a stack as small as a
// civetweb worker's: a text nested too deep is refused before it is
// parsed, whether its levels are arrays or objects, closed or not; brackets
// inside strings do not count.
TEST(JsonTextTest, NestingIsBoundedOnTheSmallestParserStack) {
  const std::string deeper = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  std::string mixed;
  for (int i = 0; i < 50000; ++i) mixed += "[{\"a\":";
  struct text_case {
    const char* what;
    std::string text;
    std::string error;  // empty: accepted, with 1 at its bottom
  };
  const std::vector<text_case> cases = {
      {"objects at the bound", nested_objects(kMaxJsonDepth), ""},
      {"arrays at the bound", nested_arrays(kMaxJsonDepth), ""},
      {"objects one beyond", nested_objects(kMaxJsonDepth + 1), deeper},
      {"arrays one beyond", nested_arrays(kMaxJsonDepth + 1), deeper},
      {"100,000 objects", nested_objects(100000), deeper},
      {"100,000 arrays", nested_arrays(100000), deeper},
      {"100,000 unclosed levels", mixed, deeper},
      {"closers first do not make room", std::string(100, ']') + nested_arrays(kMaxJsonDepth + 1),
       deeper},
      {"brackets in a string", "[\"" + std::string(100000, '[') + std::string(100000, '{') + "\"]",
       "string"},
      {"brackets after an escaped quote", "[\"\\\"" + std::string(1000, '{') + "\"]", "string"},
      {"brackets after an escaped backslash", "[\"\\\\\"," + nested_arrays(kMaxJsonDepth) + "]",
       deeper},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.what);
    bool parsed = false;
    std::string error;
    double found = 0;
    bool string_kept = false;
    ASSERT_TRUE(testing::run_on_stack(kSmallestParserStack, [&] {
      picojson::value v;
      parsed = parse_json(c.text, v, &error);
      found = bottom(v);
      string_kept = v.is<picojson::array>() && v.get<picojson::array>().size() == 1 &&
                    v.get<picojson::array>()[0].is<std::string>();
    }));
    if (c.error.empty()) {
      EXPECT_TRUE(parsed) << error;
      EXPECT_EQ(found, 1);
    } else if (c.error == "string") {
      EXPECT_TRUE(parsed) << error;
      EXPECT_TRUE(string_kept);
    } else {
      EXPECT_FALSE(parsed);
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(JsonTextTest, NumbersBeyondADoubleAndMalformedTextsAreParseErrors) {
  for (const char* text : {"[1e999]", "{\"a\":-1e999}", "{\"a\":", "[1,]", "", "\xff"}) {
    SCOPED_TRACE(text);
    picojson::value v(1.0);
    std::string error;
    EXPECT_FALSE(parse_json(text, v, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(v.is<picojson::null>());
  }
}

// Every string, number, literal, array and object counts as one value (an
// object's key is a string); separators, white space and what is inside a
// string do not.
TEST(JsonTextTest, ValuesAreCountedAsPicojsonWouldBuildThem) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"", 0},
      {"1", 1},
      {"  -12.5e3  ", 1},
      {"[]", 1},
      {"[0,0,0]", 4},
      {"[{},{},{}]", 4},
      {"{\"a\":1,\"b\":[true,null]}", 7},
      {"[\"[{,:}]\\\"\", \"x\"]", 3},
      {"[ 1 , 2 ]", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(scan_json(c.first, kMaxJsonDepth).values, c.second);
  }
}

// A text of many small values ("[{},{},...]", "[0,0,...]") is refused
// before picojson builds anything of it when its caller bounds the values
// by the text's size; the same text unbounded, and a text of as many bytes
// in values of the service's kind (ids), are parsed.
TEST(JsonTextTest, ManySmallValuesAreRefusedBeforeTheyAreBuilt) {
  auto repeated = [](const std::string& item, std::size_t bytes) {
    std::string text = "[";
    while (text.size() < bytes) text += item + ",";
    text.back() = ']';
    return text;
  };
  const std::size_t bytes = 1u << 20;
  struct text_case {
    const char* what;
    std::string text;
    bool parsed;
  };
  const text_case cases[] = {
      {"empty objects", repeated("{}", bytes), false},
      {"zeros", repeated("0", bytes), false},
      {"empty strings", repeated("\"\"", bytes), false},
      {"ids", repeated("\"0123456789abcdef0123456789abcdef\"", bytes), true},
      {"a few small values", repeated("0", 8000), true},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.what);
    picojson::value v;
    std::string error;
    EXPECT_EQ(parse_json(c.text, v, &error, json_values_for(c.text.size())), c.parsed) << error;
    if (!c.parsed) {
      EXPECT_EQ(error, "more than " + std::to_string(json_values_for(c.text.size())) + " values");
      EXPECT_TRUE(v.is<picojson::null>());
      EXPECT_TRUE(parse_json(c.text, v, &error)) << error;
    }
  }
}

// A syntax error's message names where it is and carries a few bytes of
// the text from there, not the rest of its line.
TEST(JsonTextTest, ASyntaxErrorCarriesABoundedPieceOfTheText) {
  const std::string text = "[1,2,@" + std::string(1 << 20, 'y');
  picojson::value v;
  std::string error;
  EXPECT_FALSE(parse_json(text, v, &error));
  EXPECT_EQ(error,
            "syntax error at line 1, byte 5 near: @" + std::string(kJsonErrorContext - 1, 'y'));
}

}  // namespace
}  // namespace core2
