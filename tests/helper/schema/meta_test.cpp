/*
 * Checks that MetaAs finds a client in a std::any that holds it directly, through a shared_ptr or
 * through a shared_ptr to const, and that it fails with a message naming the types when there is
 * none.
 */
#include "helper/schema/meta.h"

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace helper::schema {
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOkAndHolds;

// The error texts below spell out this type with its namespaces, so moving or renaming it changes
// them.
struct Client {
  std::string user;
};

TEST(MetaAs, GivesTheStoredValue) {
  const std::any direct = Client{"alice"};
  const std::any shared = std::make_shared<Client>(Client{"bob"});
  const std::any sharedConst = std::make_shared<const Client>(Client{"carol"});
  for (const std::any* meta : {&direct, &shared, &sharedConst}) {
    auto client = MetaAs<Client>(*meta);
    ASSERT_TRUE(client.has_value());
    EXPECT_FALSE((*client)->user.empty());
  }
  // Behind a pointer, it is the provider's own object, not a copy.
  const auto* held = std::any_cast<std::shared_ptr<Client>>(&shared);
  // Compares addresses, which a copy with equal contents would not pass.
  EXPECT_THAT(MetaAs<Client>(shared), IsOkAndHolds(held->get()));
}

TEST(MetaAs, NamesWhatItFoundInstead) {
  EXPECT_THAT(MetaAs<Client>(std::any()),
              ErrorIs("provider meta is not set; the provider is not configured (wanted "
                      "helper::schema::(anonymous namespace)::Client)"));
  EXPECT_THAT(MetaAs<Client>(std::any(42)),
              ErrorIs("provider meta is int, not helper::schema::(anonymous namespace)::Client"));
  // A null shared_ptr has the right type but no client behind it, so it is reported by its pointer
  // type and not as unset meta.
  EXPECT_THAT(MetaAs<Client>(std::any(std::shared_ptr<Client>())),
              ErrorIs("provider meta is std::shared_ptr<helper::schema::(anonymous "
                      "namespace)::Client>, not helper::schema::(anonymous namespace)::Client"));
}

}  // namespace
}  // namespace helper::schema
