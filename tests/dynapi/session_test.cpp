#include "dynapi/internal/session.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dynapi::internal {
namespace {

using ::testing::Each;

// Requests that meet the same ended session at once share one login: the first renews, the
// others wait for it and take its token.
TEST(SessionTest, ConcurrentRenewalsOfOneEndedSessionShareOneLogin) {
  Session session;
  session.Begin("t1", {"user", "secret"});
  std::atomic<int> logins{0};
  const Session::LoginFunc login = [&](const Login& who) -> base::Result<std::string> {
    EXPECT_EQ(who.username, "user");
    EXPECT_EQ(who.password, "secret");
    ++logins;
    // Long enough for every other thread to arrive while this login runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::string("t2");
  };
  constexpr int kThreads = 8;
  std::vector<int> renewed(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { renewed[t] = session.Renew("t1", login) ? 1 : 0; });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(logins, 1);
  EXPECT_THAT(renewed, Each(1));
  EXPECT_EQ(session.Token(), "t2");
  EXPECT_EQ(session.Number(), 2u);
}

TEST(SessionTest, NothingRenewsASessionNeverOpenedOrClosedOrALoginThatFails) {
  int logins = 0;
  const Session::LoginFunc login = [&](const Login&) -> base::Result<std::string> {
    ++logins;
    return base::Fail("refused");
  };
  Session never;
  EXPECT_FALSE(never.Renew("", login));

  Session failing;
  failing.Begin("t1", {"user", "secret"});
  std::optional<base::Error> why;
  EXPECT_FALSE(failing.Renew("t1", login, &why));
  ASSERT_TRUE(why.has_value());
  EXPECT_EQ(why->message(), "refused");
  EXPECT_EQ(failing.Token(), "t1");
  EXPECT_EQ(failing.Number(), 1u);

  EXPECT_EQ(failing.Close(), "t1");
  EXPECT_EQ(failing.Close(), "") << "closed once";
  EXPECT_FALSE(failing.Renew("t1", login));
  EXPECT_EQ(logins, 1);
}

}  // namespace
}  // namespace dynapi::internal
