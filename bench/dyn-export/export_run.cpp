// The export run: dyn-export of a zone of N records against a local emulator, timed as a whole
// process beside its baseline in the same run, the same record reads made by curl on one
// kept-alive connection.
//
//   export_run [--records N[,N...]] [--rounds R] [--export PATH] [--curl PATH]
//
// For each zone size (1,000 and 5,000 records by default) the emulator is seeded with records of
// several types, several at a name, and the export (--out into a fresh folder, --quiet) and curl
// (one GET for each record the export reads, to the same URLs with the same headers, from one
// config file: one process, one connection) run in turn, R rounds after one of each to warm up.
// Reported per size: the requests the export sent (login, listing, one read a record, logout)
// and the TLS connections it opened, the median wall time of each side, its time per record,
// the median of the rounds' ratios export / curl, and the export's peak resident memory (GNU
// time's report of the finished process).
//
// Exits 1 when a run fails or the export sends more than one request a record beyond the
// listing and the login (the logout aside); the times and the memory are reported, never judged.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dyn-emulator/emulator.h"
#include "dynapi/logged_in_client.h"
#include "dynapi/zone_listing.h"
#include "testing/broken_pipes.h"
#include "testing/fakes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kZone = "example.com";

struct Options {
  std::vector<int> sizes = {1000, 5000};
  int rounds = 5;
  std::string exporter = VN_DYN_EXPORT_EXECUTABLE;
  std::string curl = "/usr/bin/curl";
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "export_run: %s\nusage: export_run [--records N[,N...]] [--rounds R] "
               "[--export PATH] [--curl PATH]\n",
               message);
  std::exit(2);
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "export_run: %s\n", what.c_str());
  std::exit(1);
}

int positive(std::string_view text) {
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || n > 1'000'000) usage("counts are whole numbers from 1 to 1000000");
    n = n * 10 + (c - '0');
  }
  if (n < 1) usage("counts are whole numbers from 1 to 1000000");
  return n;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 == argc) usage("every flag takes a value");
    const std::string_view value = argv[++i];
    if (flag == "--records") {
      options.sizes.clear();
      for (std::string_view rest = value; !rest.empty();) {
        const size_t comma = rest.find(',');
        options.sizes.push_back(positive(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
    } else if (flag == "--rounds") {
      options.rounds = positive(value);
    } else if (flag == "--export") {
      options.exporter = value;
    } else if (flag == "--curl") {
      options.curl = value;
    } else {
      usage("unknown flag");
    }
  }
  return options;
}

// One finished process: its wall time and the largest resident set it had.
struct Measured {
  double seconds = 0;
  long peak_kib = 0;
};

// Runs `argv` with `env` added to this process's environment, its output to /dev/null, under
// GNU time, which reports the peak resident set of the program alone: a process started from this
// one (the emulator's records in its memory) would count this process's resident set as its own,
// the kernel carrying the high-water mark over the exec.
Measured run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const fs::path& work) {
  const fs::path rss = work / "rss";
  std::vector<std::string> timed = {"/usr/bin/time", "--format=%M", "--output=" + rss.string()};
  timed.insert(timed.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const std::string& a : timed) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment(env);
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    die("cannot start " + timed[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) die("cannot wait for " + argv[0]);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + " failed");
  long peak_kib = 0;
  std::ifstream(rss) >> peak_kib;
  return {seconds, peak_kib};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A zone of `n` records besides its SOA: names of three records each, of a mix of types.
void seed(dyn_emulator::Emulator& emulator, int n) {
  const nlohmann::json kinds[][2] = {
      {"A", {{"address", "192.0.2.1"}}},
      {"AAAA", {{"address", "2001:db8::1"}}},
      {"TXT", {{"txtdata", "v=spf1 include:_spf.example.net ~all"}}},
      {"MX", {{"preference", 10}, {"exchange", "mail.example.com."}}},
      {"SRV", {{"priority", 10}, {"weight", 60}, {"port", 5060}, {"target", "sip.example.com."}}},
      {"CAA", {{"flags", 0}, {"tag", "issue"}, {"value", "ca.example.net"}}},
  };
  for (int i = 0; i < n; ++i) {
    const auto& kind = kinds[i % std::size(kinds)];
    const std::string fqdn = "host-" + std::to_string(i / 3) + "." + std::string(kZone);
    auto added =
        emulator.AddRecord(std::string(kZone), fqdn, kind[0].get<std::string>(), kind[1], 300);
    if (!added) die("seeding: " + added.error().message());
  }
}

// The curl config that reads every record of the zone but its SOA, one after the other.
std::string curlConfig(const dynapi::ConvenientClient& client, const std::string& base_url) {
  auto listed = dynapi::ListZoneRecords(client, kZone);
  if (!listed) die("listing: " + listed.error().message());
  std::string config;
  for (const dynapi::Record& r : *listed) {
    if (r.Type == "SOA") continue;
    config += "url = \"" + base_url + "/" + r.Type + "Record/" + r.Zone + "/" + r.FQDN + "/" +
              r.ID + "\"\noutput = \"/dev/null\"\n";
  }
  return config;
}

int exportSize(const Options& options, int n, const fs::path& work) {
  auto started = dyn_emulator::Emulator::Start();
  if (!started) die("emulator: " + started.error().message());
  dyn_emulator::Emulator& emulator = **started;
  emulator.AddUser("acme", "alice", "s3cret");
  emulator.AddZone(std::string(kZone));
  seed(emulator, n);

  const std::vector<std::string> env = {
      "DYN_API_URL=" + emulator.BaseURL(), "DYN_API_CA_FILE=" + emulator.CAFile(),
      "DYN_CUSTOMER_NAME=acme", "DYN_USERNAME=alice", "DYN_PASSWORD=s3cret"};
  const testing_vn::MapEnvironment client_env{{"DYN_API_URL", emulator.BaseURL()},
                                              {"DYN_API_CA_FILE", emulator.CAFile()}};
  auto client = dynapi::LoggedInClient({"acme", "alice", "s3cret"}, client_env);
  if (!client) die("login: " + client.error().message());
  const fs::path config = work / "reads.curl";
  std::ofstream(config) << curlConfig(*client, emulator.BaseURL());
  const std::vector<std::string> curl = {options.curl,   "--silent",
                                         "--show-error", "--fail",
                                         "--cacert",     emulator.CAFile(),
                                         "-H",           "Auth-Token: " + client->Token(),
                                         "-H",           "Content-Type: application/json",
                                         "--config",     config.string()};
  const fs::path out = work / "out";
  const std::vector<std::string> exporter = {options.exporter, std::string(kZone), "--out",
                                             out.string(), "--quiet"};

  std::vector<double> export_s, curl_s, ratios;
  long peak_kib = 0;
  size_t requests = 0;
  int64_t connections = 0;
  for (int round = 0; round <= options.rounds; ++round) {
    fs::remove_all(out);
    emulator.ClearRequests();
    const int64_t accepted = emulator.AcceptedConnections();
    const Measured e = run(exporter, env, work);
    requests = emulator.Requests().size();
    connections = emulator.AcceptedConnections() - accepted;
    const Measured c = run(curl, {}, work);
    if (round == 0) continue;  // the warm-up
    export_s.push_back(e.seconds);
    curl_s.push_back(c.seconds);
    ratios.push_back(e.seconds / c.seconds);
    peak_kib = std::max(peak_kib, e.peak_kib);
  }
  // The login, the listing and the logout besides the reads.
  const long beyond = static_cast<long>(requests) - 3;
  const double e = median(export_s);
  const double c = median(curl_s);
  std::printf(
      "%d records: requests %zu (login, listing, %ld reads, logout) over %lld connection(s)\n", n,
      requests, beyond, static_cast<long long>(connections));
  std::printf(
      "  export %.3f s (%.1f us a record), curl %.3f s (%.1f us a record), "
      "export/curl %.2f (median of %d rounds)\n",
      e, e / n * 1e6, c, c / n * 1e6, median(ratios), options.rounds);
  std::printf("  export peak resident memory %.1f MiB\n", static_cast<double>(peak_kib) / 1024);
  if (beyond > n) {
    std::printf("  FAILED: more than one request a record beyond the listing and the login\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  const fs::path work = fs::temp_directory_path() / ("export_run-" + std::to_string(::getpid()));
  fs::create_directories(work);
  int failed = 0;
  for (const int n : options.sizes) failed |= exportSize(options, n, work);
  fs::remove_all(work);
  return failed;
}
