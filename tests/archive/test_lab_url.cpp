// What the user sees of a lab archive's connection string: never its password.
#include <gtest/gtest.h>

#include <cmath>

#include "archive/Postgres.h"

namespace rudu::archive::pg {
namespace {

TEST(LabArchiveUrl, PasswordsAreHiddenWhereverTheyStand) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"postgresql://lab@db.example/tests", "postgresql://lab@db.example/tests"},
      {"postgresql://lab:s3cret@db.example:5433/tests",
       "postgresql://lab:***@db.example:5433/tests"},
      {"postgres://lab:p@ss/w@db/tests?sslmode=require",
       "postgres://lab:***@db/tests?sslmode=require"},
      {"postgresql://db/tests?user=lab&password=s3cret&sslmode=require",
       "postgresql://db/tests?user=lab&password=***&sslmode=require"},
      {"postgresql://[::1]:5432/tests", "postgresql://[::1]:5432/tests"},
      {"host=db dbname=tests password=s3cret user=lab",
       "host=db dbname=tests password=*** user=lab"},
      {"host=db password = 'it\\'s secret' user=lab", "host=db password = *** user=lab"},
      {"service=lab", "service=lab"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactUrl(c.url), c.shown) << c.url;
}

TEST(LabArchiveUrl, DoublesGoToTextAndBackExactly) {
  for (double v : {0.0, -0.0, 1.0 / 3.0, 1e-300, 123456.789, -2.5e17}) {
    std::string text;
    AppendDouble(text, v);
    double back = 1;
    ASSERT_TRUE(ParseDouble(text, back)) << text;
    EXPECT_EQ(back, v) << text;
    EXPECT_EQ(std::signbit(back), std::signbit(v)) << text;
  }
  double x = 0;
  EXPECT_FALSE(ParseDouble("12abc", x));
}

}  // namespace
}  // namespace rudu::archive::pg
