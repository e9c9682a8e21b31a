#include "pkg/response/response.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(Envelope, WritesKeysInOrderEscapedWithLineEnd) {
  struct Case {
    std::string name;
    std::string message;
    nlohmann::json data;
    std::string body;
  };
  std::vector<Case> cases = {
      {"no data gives null", "Healthy", nullptr,
       R"({"responseCode":"00","responseMessage":"Healthy","responseData":null})"},
      {"markup characters are escaped", "a<b>&c", nlohmann::json{{"k", "<x&y>"}},
       R"({"responseCode":"00","responseMessage":"a\u003cb\u003e\u0026c","responseData":{"k":"\u003cx\u0026y\u003e"}})"},
      {"utf-8 stays as is", "Sesi habis ✅", nlohmann::json::array(),
       R"({"responseCode":"00","responseMessage":"Sesi habis ✅","responseData":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::Response res;
    // The writer has to replace a Content-Type that is already set; the count of 1 below would
    // expose a second entry.
    res.SetHeader("Content-Type", "text/plain");
    response::JSON(res, 201, "00", c.message, c.data);
    EXPECT_EQ(res.status, 201);
    EXPECT_EQ(res.Header("Content-Type"), "application/json");
    EXPECT_EQ(res.headers.count("Content-Type"), 1u);
    EXPECT_EQ(res.body, c.body + "\n");
  }
}

TEST(PlainJSON, SortsMapKeysAndKeepsRecordOrder) {
  http::Response a, b;
  response::WriteJSON(a, 200, nlohmann::json{{"z", 1}, {"a", "&"}});
  EXPECT_EQ(a.body, "{\"a\":\"\\u0026\",\"z\":1}\n");
  // Plain nlohmann::json sorts object keys, while ordered_json keeps insertion order, so z stays
  // ahead of a here.
  nlohmann::ordered_json rec;
  rec["z"] = 1;
  rec["a"] = 2;
  response::WriteOrderedJSON(b, 400, rec);
  EXPECT_EQ(b.status, 400);
  EXPECT_EQ(b.body, "{\"z\":1,\"a\":2}\n");
}

TEST(PlainJSON, InvalidUtf8NeverThrows) {
  http::Response res;
  // The byte 0xFF never occurs in UTF-8, and nlohmann's dump() throws on it under its default
  // error handler.
  EXPECT_NO_THROW(response::WriteJSON(res, 200, nlohmann::json{{"k", std::string("a\xff")}}));
  EXPECT_EQ(res.status, 200);
}

}  // namespace
}  // namespace tarvik
