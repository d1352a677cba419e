#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "XelPushClient/Classes/Core/ServiceAddresses.h"

namespace xel {
namespace {

Endpoints testEndpoints() {
    Endpoints endpoints;
    endpoints.kBrokerAddress = "push.example";
    endpoints.kLoopBackAddress = "http://push.example/api";
    endpoints.kBrokerLocalAddress = "sandbox.example";
    endpoints.kLoopBackLocalAddress = "http://sandbox.example/api";
    endpoints.kLoopBackLocalSSLAddress = "https://sandbox.example/api";
    endpoints.kBrokerPort = 11;
    endpoints.kBrokerSSLPort = 12;
    endpoints.kBrokerLocalPort = 13;
    endpoints.kBrokerLocalSSLPort = 14;
    return endpoints;
}

class ServiceAddressesTest : public testing::Test {
protected:
    ~ServiceAddressesTest() override { setDevelopmentEnvironment(false); }
    const Endpoints endpoints_ = testEndpoints();
};

TEST_F(ServiceAddressesTest, GiveEachApplicationItsSubdomainInProduction) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> table = {
        {"shop-demo", "shop.push.example"},
        {"shop", "shop.push.example"},
        {"tavrin-demo", "push.example"},
        {"tavrin", "tavrin.push.example"},
        {"tavrin-demo2", "tavrin.push.example"},
        {"a-demo-b-demo", "a.push.example"},
        {"-demo", ".push.example"},
        {std::nullopt, "(null).push.example"},
    };
    for (const auto& [appId, host] : table) {
        EXPECT_EQ(productionHost(endpoints_, appId), host) << appId.value_or("none");
        EXPECT_EQ(brokerAddress(endpoints_, appId, true).host, host);
        EXPECT_EQ(restBaseURL(endpoints_, appId, true), "https://" + host + "/api");
    }
}

TEST_F(ServiceAddressesTest, ChooseThePortByEnvironmentAndEncryption) {
    EXPECT_EQ(brokerAddress(endpoints_, "shop", false).port, 11);
    EXPECT_EQ(brokerAddress(endpoints_, "shop", true).port, 12);
    setDevelopmentEnvironment(true);
    EXPECT_EQ(brokerAddress(endpoints_, "shop", false).port, 13);
    EXPECT_EQ(brokerAddress(endpoints_, "shop", true).port, 14);
}

TEST_F(ServiceAddressesTest, UseTheOneSandboxHostInDevelopment) {
    setDevelopmentEnvironment(true);
    EXPECT_EQ(brokerAddress(endpoints_, "shop", true).host, "sandbox.example");
    EXPECT_EQ(restBaseURL(endpoints_, "shop", true), "https://sandbox.example/api");
    EXPECT_EQ(restBaseURL(endpoints_, "shop", false), "http://sandbox.example/api");
}

TEST_F(ServiceAddressesTest, UseTheProductionHostItselfForPlainRequests) {
    EXPECT_EQ(restBaseURL(endpoints_, "shop", false), "http://push.example/api");
}

TEST_F(ServiceAddressesTest, AreSecureWhereTheirNameSaysSo) {
    EXPECT_NO_THROW(requireSecureAddresses(endpoints_));
    for (const auto address : {&Endpoints::kLoopBackSSLAddress, &Endpoints::kLoopBackLocalSSLAddress}) {
        for (const char* secure : {"https://push.example", "HTTPS://push.example", "https://%@/api"}) {
            Endpoints endpoints = endpoints_;
            endpoints.*address = secure;
            EXPECT_NO_THROW(requireSecureAddresses(endpoints)) << secure;
        }
        for (const char* insecure : {"http://user:secret@push.example", "", "https", "https:/push.example",
                                     " https://push.example", "push.example", "httpsx://push.example"}) {
            Endpoints endpoints = endpoints_;
            endpoints.*address = insecure;
            try {
                requireSecureAddresses(endpoints);
                ADD_FAILURE() << insecure << " was taken";
            } catch (const std::invalid_argument& error) {
                EXPECT_NE(std::string(error.what()).find("SSLAddress must begin with"), std::string::npos);
                EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
            }
        }
    }
}

TEST_F(ServiceAddressesTest, StartWithTheServicesPorts) {
    const Endpoints defaults;
    EXPECT_EQ(defaults.kBrokerPort, 1880);
    EXPECT_EQ(defaults.kBrokerSSLPort, 4443);
    EXPECT_EQ(defaults.kBrokerLocalPort, 1880);
    EXPECT_EQ(defaults.kBrokerLocalSSLPort, 4443);
    EXPECT_EQ(defaults.kLoopBackSSLAddress, "https://%@/api");
    EXPECT_FALSE(isDevelopment());
}

}  // namespace
}  // namespace xel
