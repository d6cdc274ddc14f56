// A running emulator with one customer, user and zone, and a client that talks to it.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dyn-emulator/emulator.h"
#include "testing/broken_pipes.h"
#include "tools/dyn-emulator/https_client.h"

namespace dyn_emulator_test {

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { StartWith({}); }

  void StartWith(const dyn_emulator::Options& options) {
    emulator_.reset();
    auto started = dyn_emulator::Emulator::Start(options);
    ASSERT_TRUE(started.has_value()) << started.error().message();
    emulator_ = std::move(*started);
    emulator_->AddUser("acme", "alice", "s3cret");
    emulator_->AddZone("example.com");
    client_ = std::make_unique<CurlClient>(emulator_->CAFile());
  }

  // An API request below the base URL, with the session token when one is given.
  Reply Api(const std::string& method, const std::string& endpoint, const std::string& body = "",
            const std::string& token = "") {
    std::vector<std::string> headers = {"Content-Type: application/json"};
    if (!token.empty()) headers.push_back("Auth-Token: " + token);
    return client_->Send(method, emulator_->BaseURL() + "/" + endpoint, body, headers);
  }

  std::string Login() {
    Reply reply = Api("POST", "Session",
                      R"({"user_name":"alice","password":"s3cret","customer_name":"acme"})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.Json()["data"].value("token", "");
  }

  std::string ControlURL(const std::string& path) const {
    std::string base = emulator_->BaseURL();
    return base.substr(0, base.size() - 5) + "/_emulator/" + path;
  }

  std::unique_ptr<dyn_emulator::Emulator> emulator_;
  std::unique_ptr<CurlClient> client_;
};

}  // namespace dyn_emulator_test
