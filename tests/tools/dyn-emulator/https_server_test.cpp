/*
 * Checks a running emulator over real TLS connections: which certificates it serves or refuses,
 * what becomes of its CA file, how it takes a port and how it parses requests. The tests start
 * with the emulator and client held by the fixture, and some put another emulator in place through
 * StartWith. Requests go through the curl client or, where the exact bytes matter, through
 * RawExchange, and the emulator's request record then shows what arrived. A 401 counts as success
 * where only the connection is tested, since it proves that a request without a login got through
 * TLS and was answered.
 */
#include "dyn-emulator/https_server.h"

#include <filesystem>
#include <fstream>

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dyn-emulator/certificates.h"
#include "dyn-emulator/emulator.h"
#include "testing/matchers.h"
#include "tools/dyn-emulator/emulator_fixture.h"

namespace dyn_emulator_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing_vn::ErrorIs;

// Owns a fresh directory and removes it with its contents at the end of the scope, so a test's
// files go away even when a failed assertion returns early.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a mutable buffer rather than a
    // literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "emu-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes whichever of the two is not null, the key unencrypted. The ASSERT returns from this
// helper only, so the calling test goes on after a failed open.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  if (cert != nullptr) PEM_write_X509(f, cert);
  if (key != nullptr) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  fclose(f);
}

TEST_F(EmulatorTest, TheCAFileVerifiesTheServerUnderBothNames) {
  Reply by_ip = client_->Send("GET", emulator_->BaseURL() + "/Session");
  EXPECT_EQ(by_ip.status, 401) << by_ip.error;
  // Pins the name to IPv4 before the second request. The same CA must now verify the certificate
  // for `localhost` as it did for the IP address.
  client_->ResolveLocalhost(emulator_->Port());
  Reply by_name = client_->Send(
      "GET", "https://localhost:" + std::to_string(emulator_->Port()) + "/REST/Session");
  EXPECT_EQ(by_name.status, 401) << by_name.error;

  // Without the emulator's CA the handshake fails, so no HTTP status arrives and the field keeps
  // its 0.
  CurlClient system_roots("");
  Reply untrusted = system_roots.Send("GET", emulator_->BaseURL() + "/Session");
  EXPECT_EQ(untrusted.status, 0);
  EXPECT_THAT(untrusted.error, HasSubstr("certificate"));
}

TEST_F(EmulatorTest, TheGeneratedCAFileIsRemovedOnStopUnlessItsPathWasGiven) {
  std::string generated = emulator_->CAFile();
  ASSERT_TRUE(std::filesystem::exists(generated));
  emulator_->Stop();
  // Looks at the parent because the whole directory has to go, not just the file in it.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(generated).parent_path()));

  TempDir dir;
  dyn_emulator::Options options;
  // Nothing exists at this path before the start, so finding a file there after Stop shows both
  // that it was written and that a path chosen by the caller is kept.
  options.ca_file = dir.File("ca.pem");
  StartWith(options);
  EXPECT_EQ(emulator_->CAFile(), options.ca_file);
  emulator_->Stop();
  EXPECT_TRUE(std::filesystem::exists(options.ca_file));
}

TEST_F(EmulatorTest, ServesGivenCertificateFiles) {
  auto identity = dyn_emulator::MakeServerIdentity();
  ASSERT_TRUE(identity.has_value());
  // The second identity supplies a valid key that does not match the first certificate, for the
  // foreign key case below.
  auto other = dyn_emulator::MakeServerIdentity();
  ASSERT_TRUE(other.has_value());
  TempDir dir;
  WritePem(dir.File("cert.pem"), identity->cert.get(), nullptr);
  WritePem(dir.File("key.pem"), nullptr, identity->key.get());
  WritePem(dir.File("other-key.pem"), nullptr, other->key.get());
  std::ofstream(dir.File("ca.pem")) << identity->ca_pem;

  dyn_emulator::Options options;
  options.cert_file = dir.File("cert.pem");
  options.key_file = dir.File("key.pem");
  options.ca_file = dir.File("ca.pem");
  StartWith(options);
  EXPECT_EQ(emulator_->CAFile(), dir.File("ca.pem"));
  EXPECT_EQ(Api("GET", "Session").status, 401);

  // Each pair gets past the earlier checks to reach its own message. A key file given as the
  // certificate, for example, can be read but holds no certificate, which is a different error
  // from a missing file.
  const struct {
    const char* name;
    std::string cert, key;
    std::string error;
  } kCases[] = {
      {"missing certificate", dir.File("none.pem"), dir.File("key.pem"),
       "dyn-emulator: cannot read " + dir.File("none.pem")},
      {"key as certificate", dir.File("key.pem"), dir.File("key.pem"),
       "dyn-emulator: " + dir.File("key.pem") + " holds no PEM certificate"},
      {"certificate as key", dir.File("cert.pem"), dir.File("cert.pem"),
       "dyn-emulator: " + dir.File("cert.pem") + " holds no unencrypted PEM private key"},
      {"foreign key", dir.File("cert.pem"), dir.File("other-key.pem"),
       "dyn-emulator: the key in " + dir.File("other-key.pem") +
           " does not belong to the certificate in " + dir.File("cert.pem")},
      {"key without certificate", "", dir.File("key.pem"),
       "dyn-emulator: a certificate file needs its key file, and a key file its certificate"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    dyn_emulator::Options bad;
    bad.cert_file = c.cert;
    bad.key_file = c.key;
    EXPECT_THAT(dyn_emulator::Emulator::Start(bad), ErrorIs(c.error));
  }
}

TEST_F(EmulatorTest, AGivenPortIsUsedAndATakenOneRefused) {
  int port = emulator_->Port();
  dyn_emulator::Options options;
  // The fixture's emulator still holds this port, so a second start must fail. Once Stop has
  // released it, the same options succeed.
  options.port = port;
  EXPECT_THAT(dyn_emulator::Emulator::Start(options),
              ErrorIs("dyn-emulator: cannot listen on 127.0.0.1:" + std::to_string(port) +
                      ": Address already in use"));
  emulator_->Stop();
  StartWith(options);
  EXPECT_EQ(emulator_->Port(), port);
  EXPECT_EQ(emulator_->BaseURL(), "https://127.0.0.1:" + std::to_string(port) + "/REST");
}

TEST_F(EmulatorTest, ParsesRequestsByteForByte) {
  const std::string kLogin = R"({"user_name":"alice","password":"s3cret","customer_name":"acme"})";
  // Answers are matched by their status line only. The two 70000-byte heads differ in how they
  // end: one is complete, the other never sends the blank line, so the server has to refuse it by
  // size instead of waiting for the end.
  const struct {
    const char* name;
    std::string raw;
    std::string answer_start;
  } kCases[] = {
      {"chunked body",
       "POST /REST/Session HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
       "Connection: close\r\n\r\n10\r\n" +
           kLogin.substr(0, 16) + "\r\n" +
           [&] {
             // Chunk sizes are hexadecimal. The login is 64 bytes long, so the first chunk of 16
             // is announced as `10` and the remaining 48 bytes as `30`.
             char size[16];
             snprintf(size, sizeof size, "%zx", kLogin.size() - 16);
             return std::string(size);
           }() +
           "\r\n" + kLogin.substr(16) + "\r\n0\r\n\r\n",
       "HTTP/1.1 200 OK\r\n"},
      {"empty header value kept",
       "GET /REST/Session HTTP/1.1\r\nAuth-Token:\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 401 Unauthorized\r\n"},
      {"HTTP/1.0 closes", "GET /REST/Session HTTP/1.0\r\n\r\n", "HTTP/1.1 401 Unauthorized\r\n"},
      {"no version", "GET /REST/Session\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"absolute target", "GET https://x/REST HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"header without colon", "GET / HTTP/1.1\r\nBroken\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"bad length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"huge length", "POST / HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large\r\n"},
      {"bad chunk", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"other encoding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"huge head", "GET / HTTP/1.1\r\nA: " + std::string(70000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"endless head", "GET / HTTP/1.1\r\nA: " + std::string(70000, 'a'),
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    emulator_->ClearRequests();
    std::string answer = RawExchange(emulator_->Port(), c.raw);
    EXPECT_THAT(answer, StartsWith(c.answer_start));
  }
  // The well-formed ones reached the API with their header and body intact.
  emulator_->ClearRequests();
  // Indexes 1 and 0 pick the empty header and the chunked body, so those two cases must keep their
  // places in kCases.
  RawExchange(emulator_->Port(), kCases[1].raw);
  ASSERT_EQ(emulator_->Requests().size(), 1u);
  EXPECT_EQ(emulator_->Requests()[0].Header("Auth-Token"), "");
  emulator_->ClearRequests();
  RawExchange(emulator_->Port(), kCases[0].raw);
  ASSERT_EQ(emulator_->Requests().size(), 1u);
  EXPECT_EQ(emulator_->Requests()[0].body, kLogin);
}

TEST_F(EmulatorTest, AnswersExpectContinueBeforeALargeBody) {
  // An opening brace, 2097150 spaces and a closing brace form a valid but empty JSON object. The
  // recorded size checked at the end shows that the whole 2 MiB was read although the answer is a
  // 400.
  std::string body(2 * 1024 * 1024, ' ');
  body.front() = '{';
  body.back() = '}';
  Reply reply =
      client_->Send("POST", emulator_->BaseURL() + "/Session", body, {"Expect: 100-continue"});
  EXPECT_EQ(reply.status, 400);
  ASSERT_EQ(emulator_->Requests().size(), 1u);
  EXPECT_EQ(emulator_->Requests()[0].Header("Expect"), "100-continue");
  EXPECT_EQ(emulator_->Requests()[0].body.size(), body.size());
}

// 599 covers a code without a phrase of its own, which gets the generic `Status`.
TEST(ReasonPhrase, NamesTheCodesTheApiAnswers) {
  const struct {
    int status;
    const char* phrase;
  } kCases[] = {{200, "OK"},        {307, "Temporary Redirect"}, {401, "Unauthorized"},
                {404, "Not Found"}, {429, "Too Many Requests"},  {503, "Service Unavailable"},
                {599, "Status"}};
  for (const auto& c : kCases) EXPECT_EQ(dyn_emulator::ReasonPhrase(c.status), c.phrase);
}

}  // namespace
}  // namespace dyn_emulator_test
