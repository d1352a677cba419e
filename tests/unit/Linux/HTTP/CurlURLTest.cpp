#include <string>

#include <gtest/gtest.h>

#include "XelPushClient/Linux/HTTP/CurlURL.h"

namespace xel {
namespace {

struct OriginCase {
    const char* url;
    const char* expected;  // empty: no URL
};

class URLOrigins : public testing::TestWithParam<OriginCase> {};

TEST_P(URLOrigins, AreSchemeHostAndPort) {
    const auto origin = originOfURL(GetParam().url);
    EXPECT_EQ(origin ? origin->text() : "", GetParam().expected) << GetParam().url;
}

const OriginCase kOrigins[] = {
    {"https://push.example/api?access_token=x", "https://push.example:443"},
    {"http://push.example", "http://push.example:80"},
    {"https://push.example:8443/api", "https://push.example:8443"},
    {"https://Push.EXAMPLE/", "https://push.example:443"},
    {"https://name:word@push.example/", "https://push.example:443"},
    {"https://[::1]:8443/", "https://[::1]:8443"},
    {"ftp://push.example/file", "ftp://push.example:21"},
    {"file:///etc/hostname", "file://:0"},
    {"", ""},
    {"push.example/api", ""},
    {"/api", ""},
    {"https://", ""},
    {"https://push.example/a b", ""},
    {"https://push.example/a\r\nHost: evil", ""},
    {"https://push.example/\x7F", ""},
    {"https://push.example/gr\xC3\xBC\xC3\x9F", ""},
    {"https://p%75sh.example/", "https://push.example:443"},
    {"http://%32130706433/", "http://127.0.0.1:80"},
    {"http://%33/D", "http://0.0.0.3:80"},
    {"https://push%2527.example/", ""},
    {"https://gr%C3%BC%C3%9F.example/", ""},
    {"https://push%7F.example/", ""},
    {"https://[fe80::1%25eth0]/", "https://[fe80::1]:443"},
};

INSTANTIATE_TEST_SUITE_P(CurlURL, URLOrigins, testing::ValuesIn(kOrigins));

TEST(CurlURL, TellsOriginsApartBySchemeHostAndPort) {
    const auto origin = originOfURL("https://push.example/a");
    EXPECT_EQ(originOfURL("https://push.example:443/b?c"), origin);
    for (const char* other : {"http://push.example/a", "https://push.example:8443/a", "https://example/a",
                              "https://push.example.evil/a", "https://push.example@evil/a"}) {
        EXPECT_NE(originOfURL(other), origin) << other;
    }
}

TEST(CurlURL, SeesAUserNameOrAPassword) {
    for (const char* url :
         {"https://name@push.example/", "https://name:word@push.example/", "https://:word@push.example/"}) {
        EXPECT_TRUE(hasUserInfo(url)) << url;
    }
    for (const char* url : {"https://push.example/a@b", "https://push.example/?a:b@c", "no URL"}) {
        EXPECT_FALSE(hasUserInfo(url)) << url;
    }
}

TEST(CurlURL, KnowsTheLoopback) {
    EXPECT_TRUE(originOfURL("https://localhost:8443/api")->isLoopback());
    EXPECT_TRUE(originOfURL("https://[::1]/api")->isLoopback());
    EXPECT_FALSE(originOfURL("https://push.example/localhost")->isLoopback());
}

}  // namespace
}  // namespace xel
