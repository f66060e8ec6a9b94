#include "web_client/json_fields.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "web_client/json_response.h"

namespace core2 {
namespace {

// A number is truncated to an int; one whose integral part int cannot hold
// is refused and leaves the field as it was.
TEST(JsonFieldsTest, IntegersOutsideTheRangeOfIntAreRefused) {
  const struct {
    const char* number;
    int expected;  // 7: refused, the field keeps its value
  } cases[] = {
      {"42", 42},
      {"-3.9", -3},
      {"1e-300", 0},
      {"2147483647", INT_MAX},
      {"2147483647.9", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483648.9", INT_MIN},
      {"2147483648", 7},
      {"-2147483649", 7},
      {"1e300", 7},
      {"-1e300", 7},
      {"\"12\"", 7},
      {"null", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    picojson::value v;
    ASSERT_EQ(picojson::parse(v, std::string("{\"n\":") + c.number + "}"), "");
    int n = 7;
    json_fields::read(v.get<picojson::object>(), "n", n);
    EXPECT_EQ(n, c.expected);
  }
}

// The message type of a reply is read the same way.
TEST(JsonFieldsTest, ReplyIdOutsideIntKeepsItsValue) {
  picojson::value v;
  ASSERT_EQ(picojson::parse(v, "{\"id\":1e300,\"result\":{}}"), "");
  json_response response;
  response.from_json(v.get<picojson::object>());
  EXPECT_EQ(response.id(), 0);
}

}  // namespace
}  // namespace core2
