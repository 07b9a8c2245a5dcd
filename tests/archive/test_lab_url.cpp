// What the user sees of a lab archive's connection string: never its password.
#include <gtest/gtest.h>

#include <cmath>

#include "archive/Postgres.h"

namespace rudu::archive::pg {
namespace {

// libpq's own parser decides what a URL holds: every form of password is found (and so refused
// by the lab archive), and what is shown of a URL never holds one.
TEST(LabArchiveUrl, EveryFormOfPasswordIsFoundAndNeverShown) {
  const struct {
    const char* url;
    bool readable;
    bool password;
    const char* secret;  // a text that must not be shown ("" when there is none)
  } cases[] = {
      {"postgresql://lab@db.example/tests", true, false, ""},
      {"postgresql://lab:s3cret@db.example:5433/tests", true, true, "s3cret"},
      // libpq ends the user information at the first '@': part of the password looks like a host
      {"postgres://lab:p@ssW0rd/w@db/tests?sslmode=require", true, true, "ssW0rd"},
      {"postgresql://lab:pa?ss@host/db", true, true, "pa?ss"},
      {"postgresql://lab:pa#ss@host/db", true, true, "pa#ss"},
      {"postgresql://lab:s%40cret@db/tests", true, true, "s@cret"},
      {"postgresql://db/tests?user=lab&password=s3cret&sslmode=require", true, true, "s3cret"},
      {"postgresql://db/tests?%70assword=s3cret", true, true, "s3cret"},
      {"postgresql://db/tests?pass%77ord=s3cret", true, true, "s3cret"},
      {"postgresql://db/tests?sslpassword=k3yS3cret", true, true, "k3yS3cret"},
      {"postgresql://[::1]:5432/tests", true, false, ""},
      {"postgresql://lab:s3cret@[::1]:5432/tests", true, true, "s3cret"},
      {"postgresql://lab@db/tests#part", true, false, ""},
      {"host=db dbname=tests password=s3cret user=lab", true, true, "s3cret"},
      {"host=db password = 'it\\'s s3cret' user=lab", true, true, "s3cret"},
      {"service=lab", true, false, ""},
      // Not readable: a bad escape, an escaped NUL, an unknown key, an open quote. libpq's reason
      // quotes the text, so none of it is shown.
      {"postgresql://lab:s3cr%zzet@db/tests", false, false, "s3cr"},
      {"postgresql://lab:s3cr%00et@db/tests", false, false, "s3cr"},
      {"postgresql://db/tests?passwrd=s3cret", false, false, "s3cret"},
      {"host=db password='s3cret", false, false, "s3cret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const UrlCheck check = CheckUrl(c.url);
    EXPECT_EQ(check.readable, c.readable);
    EXPECT_EQ(check.hasPassword, c.password);
    const std::string shown = RedactUrl(c.url);
    if (*c.secret) {
      EXPECT_EQ(shown.find(c.secret), std::string::npos) << shown;
    }
    if (c.readable && !c.password) {
      EXPECT_EQ(shown, c.url);
    }
  }
  // A NUL byte ends the text libpq reads: what follows it is neither checked nor shown.
  const std::string cut("host=db user=lab\0password=s3cret", 32);
  EXPECT_FALSE(CheckUrl(cut).readable);
  EXPECT_EQ(RedactUrl(cut).find("s3cret"), std::string::npos);
}

// A connection that fails never quotes a password nor a string it could not read.
TEST(LabArchiveUrl, AFailedConnectionShowsNoPassword) {
  const char* const urls[] = {
      "postgresql://lab:s3cr%zzet@db.invalid/tests",
      "postgresql://lab:s3cret@127.0.0.1:1/tests",
      "host=127.0.0.1 port=1 password=s3cret",
  };
  for (const char* url : urls) {
    Connection c;
    EXPECT_FALSE(c.open(url, 2)) << url;  // refused before a server is asked, or no server
    EXPECT_FALSE(c.error().empty()) << url;
    EXPECT_EQ(c.error().find("s3cr"), std::string::npos) << c.error();
  }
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
