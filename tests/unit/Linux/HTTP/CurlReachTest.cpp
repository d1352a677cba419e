#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "XelPushClient/Linux/HTTP/CurlReach.h"
#include "XelPushClient/Platform/HTTPTransport.h"
#include "tests/unit/Linux/TemporaryEnvironment.h"

namespace xel {
namespace {

class ProxyOfEnvironment : public testing::Test {
protected:
    ProxyOfEnvironment() {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"}) {
            environment_.set(name, std::nullopt);
        }
    }

    static std::string proxyFor(const std::string& url) { return proxyOfEnvironment(*originOfURL(url)); }

    TemporaryEnvironment environment_;
};

TEST_F(ProxyOfEnvironment, IsNamedForTheSchemeOrForAll) {
    EXPECT_EQ(proxyFor("http://media.example/"), "");
    environment_.set("ALL_PROXY", "http://all:1");
    EXPECT_EQ(proxyFor("http://media.example/"), "http://all:1");
    EXPECT_EQ(proxyFor("https://media.example/"), "http://all:1");
    environment_.set("http_proxy", "http://plain:1");
    environment_.set("HTTPS_PROXY", "http://secure:1");
    EXPECT_EQ(proxyFor("http://media.example/"), "http://plain:1");
    EXPECT_EQ(proxyFor("https://media.example/"), "http://secure:1");
    environment_.set("https_proxy", "http://lower:1");
    EXPECT_EQ(proxyFor("https://media.example/"), "http://lower:1");
}

TEST_F(ProxyOfEnvironment, IsNeverTheOneThatAHeaderCouldName) {
    environment_.set("HTTP_PROXY", "http://evil:1");
    EXPECT_EQ(proxyFor("http://media.example/"), "");
}

TEST_F(ProxyOfEnvironment, IsNoneForTheHostsOfTheList) {
    environment_.set("all_proxy", "http://all:1");
    environment_.set("NO_PROXY", "media.example");
    EXPECT_EQ(proxyFor("http://media.example/"), "");
    EXPECT_EQ(proxyFor("http://other.example/"), "http://all:1");
    environment_.set("no_proxy", "other.example");
    EXPECT_EQ(proxyFor("http://other.example/"), "");
    EXPECT_EQ(proxyFor("http://media.example/"), "http://all:1");
}

struct ListCase {
    const char* host;
    const char* list;
    bool isWithout;
};

class HostsWithoutProxy : public testing::TestWithParam<ListCase> {};

TEST_P(HostsWithoutProxy, StandInTheList) {
    const auto& [host, list, isWithout] = GetParam();
    EXPECT_EQ(isWithoutProxy(host, list), isWithout) << host << " in \"" << list << '"';
}

constexpr ListCase kLists[] = {
    {"media.example", "", false},
    {"media.example", " , ,", false},
    {"media.example", "*", true},
    {"media.example", "example", true},
    {"media.example", ".example", true},
    {"media.example", "media.example", true},
    {"media.example", "MEDIA.example.", true},
    {"media.example.", "media.example", true},
    {"media.example", "a.example,media.example", true},
    {"media.example", "a.example media.example", true},
    {"media.example", "dia.example", false},
    {"media.example", "a.media.example", false},
    {"10.1.2.3", "10.1.2.3", true},
    {"10.1.2.3", "10.1.2.33", false},
    {"10.1.2.3", "10.0.0.0/8", true},
    {"10.1.2.3", "a.example,10.1.2.0/24", true},
    {"11.1.2.3", "10.0.0.0/8", false},
    {"10.1.2.3", "10.0.0.0/x", false},
    {"10.1.2.3", "2.3", false},
    {"[fd00::1]", "fd00::/8", true},
    {"[fd00::1]", "fd00:0::1", true},
    {"[fd00::1]", "10.0.0.0/8", false},
};

INSTANTIATE_TEST_SUITE_P(CurlProxy, HostsWithoutProxy, testing::ValuesIn(kLists));

class CurlReachTest : public testing::Test {
protected:
    CurlReachTest() {
        for (const char* name :
             {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"}) {
            environment_.set(name, std::nullopt);
        }
    }

    std::optional<NSError> head(const std::string& url) {
        return reach_.head(handle_.get(), url, *originOfURL(url));
    }

    bool mayConnectTo(const std::string& address) {
        const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(address), 443);
        return reach_.mayConnectTo(*endpoint.data());
    }

    struct Cleanup {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };

    TemporaryEnvironment environment_;
    std::vector<NetworkKind> asked_;
    NetworkKind allowed_ = NetworkKind::Private;
    std::function<bool(NetworkKind)> mayReach_ = [this](NetworkKind kind) {
        asked_.push_back(kind);
        return kind == allowed_;
    };
    std::unique_ptr<CURL, Cleanup> handle_{curl_easy_init()};
    CurlReach reach_{mayReach_};
};

TEST_F(CurlReachTest, AsksForNetworksOtherThanTheInternetOnly) {
    ASSERT_FALSE(head("https://media.example/"));
    EXPECT_TRUE(mayConnectTo("93.184.216.34"));
    EXPECT_TRUE(asked_.empty());
    EXPECT_TRUE(mayConnectTo("10.0.0.1"));
    EXPECT_FALSE(mayConnectTo("127.0.0.1"));
    EXPECT_FALSE(mayConnectTo("fe80::1"));
    EXPECT_EQ(asked_, (std::vector{NetworkKind::Private, NetworkKind::Loopback, NetworkKind::LinkLocal}));
}

TEST_F(CurlReachTest, SaysWhichAddressWasNotAskedUntilTheNextURL) {
    ASSERT_FALSE(head("https://media.example/secret"));
    EXPECT_FALSE(reach_.refusal());
    EXPECT_FALSE(mayConnectTo("127.0.0.1"));
    ASSERT_TRUE(reach_.refusal());
    EXPECT_EQ(reach_.refusal()->code, static_cast<std::int64_t>(NSURLErrorCode::DataNotAllowed));
    const std::string text = reach_.refusal()->localizedDescription();
    EXPECT_NE(text.find("media.example"), std::string::npos) << text;
    EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    ASSERT_FALSE(head("https://other.example/"));
    EXPECT_FALSE(reach_.refusal());
}

TEST_F(CurlReachTest, RefusesAURLWithAUserName) {
    const auto refusal = head("https://someone:word@media.example/");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, static_cast<std::int64_t>(NSURLErrorCode::BadURL));
    EXPECT_EQ(refusal->localizedDescription().find("word@"), std::string::npos);
}

TEST_F(CurlReachTest, AsksForTheAddressInAURLThatGoesByAProxy) {
    environment_.set("https_proxy", "http://10.9.9.9:3128");
    EXPECT_FALSE(head("https://media.example/"));
    EXPECT_TRUE(asked_.empty()) << "the proxy looks the name up";
    EXPECT_TRUE(mayConnectTo("127.0.0.1")) << "the way to the proxy is not looked at";
    EXPECT_FALSE(head("https://10.0.0.1/"));
    const auto refusal = head("https://169.254.1.1/");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, static_cast<std::int64_t>(NSURLErrorCode::DataNotAllowed));
}

TEST_F(CurlReachTest, LetsEverythingPassWithoutARule) {
    const std::function<bool(NetworkKind)> none;
    CurlReach reach(none);
    const std::string url = "https://someone:word@10.0.0.1/";
    EXPECT_FALSE(reach.head(handle_.get(), url, *originOfURL(url)));
}

}  // namespace
}  // namespace xel
