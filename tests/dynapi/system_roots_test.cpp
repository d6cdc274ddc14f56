#include "dynapi/internal/system_roots.h"

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "testing/fakes.h"

using dynapi::internal::SystemRootsFile;

namespace dynapi {
namespace {

TEST(SystemRootsTest, TakesSslCertFileOrElseTheFirstBundleThatExists) {
  const std::string dir = ::testing::TempDir() + "roots_" + std::to_string(std::random_device{}());
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  const std::string missing = dir + "/missing.pem";
  const std::string folder = dir + "/certs";  // a folder of that name is no bundle
  const std::string first = dir + "/first.pem";
  const std::string second = dir + "/second.pem";
  std::filesystem::create_directory(folder);
  std::ofstream(first) << "-----BEGIN CERTIFICATE-----\n";
  std::ofstream(second) << "-----BEGIN CERTIFICATE-----\n";
  const std::string_view present[] = {missing, folder, first, second};
  const std::string_view absent[] = {missing, folder};

  const struct {
    std::string_view name;
    testing_vn::MapEnvironment env;
    std::span<const std::string_view> candidates;
    std::string want;
  } kCases[] = {
      {"first regular file", {}, present, first},
      {"SSL_CERT_FILE, even if missing", {{"SSL_CERT_FILE", missing}}, present, missing},
      {"empty SSL_CERT_FILE", {{"SSL_CERT_FILE", ""}}, present, first},
      {"none", {}, absent, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SystemRootsFile(c.env, c.candidates), c.want);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dynapi
