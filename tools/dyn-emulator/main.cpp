// dyn-emulator: runs the local Dyn REST API stand-in until interrupted.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/rand.h>
#include <signal.h>

#include "base/format.h"
#include "dyn-emulator/emulator.h"

namespace {

// Raw string, printed as it stands by main for --help. The parenthesis and double quote that close
// it must not occur together inside the text. parseCommandLine doesn't read it, so an option,
// range or default changed there has to be changed here by hand.
constexpr char kUsage[] = R"(Usage: dyn-emulator [options]

A local HTTPS stand-in for the Dyn Managed DNS REST API, for tests and demos. It listens on
127.0.0.1 only, keeps everything in memory and serves until interrupted (Ctrl-C or SIGTERM).

On start it prints shell assignments (eval-able) on standard output:
  DYN_API_URL=https://127.0.0.1:PORT/REST     the base URL to give the provider
  DYN_API_CA_FILE=PATH                        the CA certificate that verifies the server
  DYN_EMULATOR_CONTROL_TOKEN=TOKEN            the secret of the control endpoints
  DYN_CUSTOMER_NAME, DYN_USERNAME, DYN_PASSWORD   for a user whose password it made up

Options:
  --port N              listen on 127.0.0.1:N (default: a free port the system picks)
  --cert FILE --key FILE
                        serve this PEM certificate and key instead of making a CA and a
                        certificate for 127.0.0.1 and localhost
  --ca-file FILE        where to write the made-up CA certificate (default: a private
                        temporary directory, removed on exit); with --cert, the CA to report
  --user CUSTOMER:USER[:PASSWORD]
                        a user who may log in (repeatable); without a password, one is made
                        up and printed. Default: customer "demo", user "demo", made-up password
  --zone ZONE           a zone that exists from the start (repeatable)
  --job METHOD:POLLS:success|failure:PATH
                        answer matching requests with a 307 job that stays "incomplete" for
                        POLLS polls, then succeeds (the request is carried out) or fails
  --fault METHOD:STATUS:PATH
                        answer matching requests with STATUS (429, 500, 503, ...) instead
  --fault-on ENDPOINT:FAULT[:TIMES[:done]]
                        spoil the answers of ENDPOINT's requests (the next TIMES of them; all
                        by default) with FAULT: a STATUS, "cut" (half of the answer, then the
                        connection closes), "reset" (a TCP reset) or "stall-MS" (silence for
                        MS milliseconds, then the connection closes). With "done" the request
                        is carried out first and only its answer is lost or replaced
  --job-on ENDPOINT:POLLS:success|failure[:TIMES]
                        as --job, for ENDPOINT's requests (the next TIMES of them)
  --latency MS          delay every request by MS milliseconds
  --new-ids-on-update   an update moves the record to a new identifier, which its answer names
  --changesets=session|zone
                        whether each session has a changeset of its own that only its publish
                        makes live, as the API has (default), or all share one per zone
  --session-max-requests N, --session-max-seconds S
                        a session token goes stale after N requests, or S seconds
  --rate-limit EVERY:SECONDS[:retry-after]
                        after every EVERY requests of one customer, answer all of its requests
                        429 for SECONDS (with a Retry-After header when asked)
  --control-token TOKEN use TOKEN for the control endpoints instead of a random one
  --log-requests        print one line per request on standard error
  --help                show this text

METHOD is an HTTP method or "*" for all; PATH is an ECMAScript regular expression matched
against the whole request path as sent, for example "/REST/ARecord/.*". ENDPOINT is one of
session, record-create, record-read, record-update, record-delete, publish, listing, job.

Control endpoints (same port, header "Emulator-Control-Token: TOKEN", JSON bodies):
  POST /_emulator/users {"customer","user","password"}    POST /_emulator/zones {"zone"}
  POST /_emulator/records {"zone","fqdn","type","rdata","ttl"}
  GET  /_emulator/zones/ZONE          serial, pending changes, publish count, records
  POST /_emulator/jobs {"endpoint","method","path","incomplete_polls","fail","messages",
                        "absolute_location","final_body","times"}
  POST /_emulator/faults {"endpoint","method","path","kind","status","body","empty_body",
                          "times","carry_out","stall_ms"}
                        kind: "status" (default), "cut", "reset" or "stall"
  PUT  /_emulator/latency {"ms","method","path"}
  DELETE /_emulator/behaviours        drop jobs, faults and latency
  GET  /_emulator/requests            the request log (DELETE empties it)
  DELETE /_emulator/sessions          make every session token stale
  PUT  /_emulator/update-ids {"new_ids"}  whether an update gives the record a new identifier
  PUT  /_emulator/sessions {"idle_seconds","max_requests","max_seconds"}
  PUT  /_emulator/rate-limit {"every","seconds","retry_after"}
  POST /_emulator/rate-limit {"customer","seconds"}   429 for the customer from now on
  GET  /_emulator/stats               {"accepted_connections","requests"}
)";

// A login to register with the emulator. After parsing the password is filled in whether or not
// one was given, so made_up is the only trace of where it came from.
struct User {
  std::string customer;
  std::string user;
  std::string password;
  // Decides what printAssignments shows: passwords made up here are printed, passwords typed on
  // the command line are not.
  bool made_up = false;
};

// Turns 12 random bytes into 24 hexadecimal digits. As the result holds only 0-9 and a-f,
// printAssignments can print it without shell quoting. Without random bytes the process ends with
// status 1 instead of going on with a predictable password.
std::string madeUpPassword() {
  unsigned char raw[12];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    std::fprintf(stderr, "dyn-emulator: the random source failed\n");
    std::exit(1);
  }
  std::string out;
  for (unsigned char b : raw) out += base::Sprintf("%02x", b);
  return out;
}

// Splits "a:b:c" into at most `parts` fields; the last one keeps any further colons.
std::vector<std::string> splitFields(std::string_view text, size_t parts) {
  std::vector<std::string> fields;
  // Stops one short of `parts`, so that the rest lands in the last field uncut: "a:b:c:d" with 3
  // parts gives "a", "b" and "c:d". Text with too few colons gives fewer fields, and empty text
  // gives one empty field, so callers may read fields[0] unchecked but must test the size before
  // reading further.
  while (fields.size() + 1 < parts) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) break;
    fields.emplace_back(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  fields.emplace_back(text);
  return fields;
}

// Accepts a decimal number from `low` to `high`, both included, and writes `out` only on success,
// so a default already in `out` survives a refusal. The end pointer catches trailing text: "12x"
// stops at "x" and is refused. errno is cleared first because strtol sets it on overflow but
// doesn't reset it. The range test is done on the long, before the cast could cut the value down
// to an int.
bool parseInt(const std::string& text, int low, int high, int& out) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

// Quotes `text` for a POSIX shell, so that the printed assignments can be eval'ed.
std::string shellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new quote opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The behaviours' match takes an empty method where the command line writes "*" for all methods.
std::string methodOf(const std::string& field) { return field == "*" ? "" : field; }

// Ends the process with status 2, while failures at run time end it with 1. Since it doesn't
// return, callers can use the checked value straight after it. std::exit doesn't unwind the stack,
// so destructors of the callers' locals don't run.
[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "dyn-emulator: %s\nTry 'dyn-emulator --help'.\n", message.c_str());
  std::exit(2);
}

// The part that --job and --job-on have in common: the number of polls and the outcome. `usage` is
// the calling option's own message, so that the error names the option that was typed. The caller
// still has to fill in which requests the job matches.
dyn_emulator::JobBehaviour jobOf(const std::string& polls, const std::string& outcome,
                                 const std::string& usage) {
  dyn_emulator::JobBehaviour job;
  if (!parseInt(polls, 0, 1000000, job.incomplete_polls) ||
      (outcome != "success" && outcome != "failure")) {
    usageError(usage);
  }
  job.fail = outcome == "failure";
  // A job that fails needs a message to carry in its answer; one that succeeds gets none here.
  if (job.fail) job.messages.push_back({"job: failed as asked", "BLL", "FAILED", "ERROR"});
  return job;
}

dyn_emulator::Endpoint endpointOf(const std::string& name, const std::string& usage) {
  const auto endpoint = dyn_emulator::EndpointNamed(name);
  // Ends the process for an unknown name, which is what makes the dereference below valid.
  if (!endpoint) usageError(base::Sprintf("%s: no endpoint named %q", usage, name));
  return *endpoint;
}

// "ENDPOINT:FAULT[:TIMES[:done]]" as --fault-on takes it.
dyn_emulator::FaultBehaviour faultOn(const std::string& text) {
  const std::string usage = "--fault-on needs ENDPOINT:FAULT[:TIMES[:done]]";
  // "publish:503:2:done" gives the endpoint publish, status 503, the next 2 requests, carried out
  // first. A fifth part would stay inside the fourth field, as in "done:x", and be refused by the
  // comparison with "done".
  const auto fields = splitFields(text, 4);
  if (fields.size() < 2) usageError(usage);
  dyn_emulator::FaultBehaviour fault;
  fault.match.endpoint = endpointOf(fields[0], usage);
  const std::string& kind = fields[1];
  int stall_ms = 0;
  if (kind == "cut") {
    fault.kind = dyn_emulator::FaultKind::kCutShort;
  } else if (kind == "reset") {
    fault.kind = dyn_emulator::FaultKind::kReset;
  } else if (kind.starts_with("stall-") && parseInt(kind.substr(6), 0, 600000, stall_ms)) {
    fault.kind = dyn_emulator::FaultKind::kStall;
    fault.stall = std::chrono::milliseconds(stall_ms);
  } else if (!parseInt(kind, 100, 599, fault.status)) {
    // Reached when the text is none of the named faults and no number from 100 to 599. A valid
    // status was already stored by the condition itself, which leaves `kind` at its default.
    usageError(usage + " with FAULT a status from 100 to 599, cut, reset or stall-MS");
  }
  // Without TIMES the field keeps the default of FaultBehaviour. Zero is refused, so it can't be
  // used to mean "no limit".
  if (fields.size() >= 3 && !parseInt(fields[2], 1, 1000000, fault.times)) usageError(usage);
  if (fields.size() == 4) {
    if (fields[3] != "done") usageError(usage);
    fault.carry_out = true;
  }
  return fault;
}

// What the command line asks for.
struct CommandLine {
  bool help = false;
  dyn_emulator::Options options;
  std::vector<User> users;
  std::vector<std::string> zones;
  std::vector<dyn_emulator::JobBehaviour> jobs;
  std::vector<dyn_emulator::FaultBehaviour> faults;
  // Zero means no delay: addCommandLineState then leaves the latency unset.
  int latency_ms = 0;
  bool new_ids_on_update = false;
};

// "CUSTOMER:USER[:PASSWORD]" as --user takes it; without a password, one is made up.
User userOf(const std::string& text) {
  // Three parts at most, so a password may contain colons: "demo:alice:a:b" has the password
  // "a:b". Customer and user can't contain one and must not be empty.
  auto fields = splitFields(text, 3);
  if (fields.size() < 2 || fields[0].empty() || fields[1].empty()) {
    usageError("--user needs CUSTOMER:USER[:PASSWORD]");
  }
  User user{fields[0], fields[1], fields.size() == 3 ? fields[2] : "", false};
  // Covers both "demo:alice" and "demo:alice:", so an empty password can't be asked for.
  if (user.password.empty()) {
    user.password = madeUpPassword();
    user.made_up = true;
  }
  return user;
}

// "METHOD:POLLS:success|failure:PATH" as --job takes it.
dyn_emulator::JobBehaviour jobFor(const std::string& text) {
  const std::string usage = "--job needs METHOD:POLLS:success|failure:PATH";
  // PATH comes last because it is a regular expression that may hold colons itself:
  // "GET:2:success:/REST/(?:A|MX)Record/.*" keeps everything after the third colon as the path.
  // The pattern isn't compiled here; a bad one shows up only in addCommandLineState.
  auto fields = splitFields(text, 4);
  if (fields.size() != 4) usageError(usage);
  dyn_emulator::JobBehaviour job = jobOf(fields[1], fields[2], usage);
  job.match = {methodOf(fields[0]), fields[3]};
  return job;
}

// "ENDPOINT:POLLS:success|failure[:TIMES]" as --job-on takes it.
dyn_emulator::JobBehaviour jobOn(const std::string& text) {
  const std::string usage = "--job-on needs ENDPOINT:POLLS:success|failure[:TIMES]";
  auto fields = splitFields(text, 4);
  if (fields.size() < 3) usageError(usage);
  dyn_emulator::JobBehaviour job = jobOf(fields[1], fields[2], usage);
  job.match.endpoint = endpointOf(fields[0], usage);
  // The fourth field is optional, and job.times keeps its default without it.
  // "publish:3:failure:1" makes the next publish a job that is incomplete for 3 polls and then
  // fails.
  if (fields.size() == 4 && !parseInt(fields[3], 1, 1000000, job.times)) usageError(usage);
  return job;
}

// "METHOD:STATUS:PATH" as --fault takes it.
dyn_emulator::FaultBehaviour faultFor(const std::string& text) {
  auto fields = splitFields(text, 3);
  dyn_emulator::FaultBehaviour fault;
  // The size is tested first, as fields[1] doesn't exist for text without a colon. Only numeric
  // statuses are taken here; "cut", "reset" and "stall-MS" belong to --fault-on.
  if (fields.size() != 3 || !parseInt(fields[1], 100, 599, fault.status)) {
    usageError("--fault needs METHOD:STATUS:PATH with STATUS 100 to 599");
  }
  fault.match = {methodOf(fields[0]), fields[2]};
  return fault;
}

// "EVERY:SECONDS[:retry-after]" as --rate-limit takes it.
dyn_emulator::RateLimit rateLimitOf(const std::string& text) {
  const std::string usage = "--rate-limit needs EVERY:SECONDS[:retry-after]";
  const auto fields = splitFields(text, 3);
  int every = 0;
  int seconds = 0;
  // The third field may only be the word "retry-after", and its presence alone sets the last
  // member: "5:30" gives {5, 30 s, false}, "5:30:retry-after" gives {5, 30 s, true}.
  if (fields.size() < 2 || !parseInt(fields[0], 1, 1000000000, every) ||
      !parseInt(fields[1], 0, 3600, seconds) ||
      (fields.size() == 3 && fields[2] != "retry-after")) {
    usageError(usage);
  }
  return {every, std::chrono::seconds(seconds), fields.size() == 3};
}

// Reads the options; ends the process with a usage error on a bad one. Stops at --help.
CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  dyn_emulator::Options& options = line.options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as the current option's value and moves `i` past it, so the loop
    // doesn't read it as an option. It must be called once per option at most. The next argument
    // is taken whatever it looks like, even with leading dashes.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usageError(base::Sprintf("%s needs a value", arg));
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      line.help = true;
      // Leaves at once: options after --help aren't looked at, while a bad one before it has
      // already ended the process. The default user isn't added on this path, which main doesn't
      // miss because it only prints the text.
      return line;
    } else if (arg == "--port") {
      if (!parseInt(value(), 0, 65535, options.port)) usageError("--port needs 0 to 65535");
    } else if (arg == "--cert") {
      options.cert_file = value();
    } else if (arg == "--key") {
      options.key_file = value();
    } else if (arg == "--ca-file") {
      options.ca_file = value();
    } else if (arg == "--control-token") {
      options.control_token = value();
    } else if (arg == "--log-requests") {
      options.log_to_stderr = true;
    } else if (arg == "--user") {
      line.users.push_back(userOf(value()));
    } else if (arg == "--zone") {
      line.zones.push_back(value());
    } else if (arg == "--job") {
      line.jobs.push_back(jobFor(value()));
    } else if (arg == "--job-on") {
      line.jobs.push_back(jobOn(value()));
    } else if (arg == "--fault-on") {
      line.faults.push_back(faultOn(value()));
    } else if (arg == "--fault") {
      line.faults.push_back(faultFor(value()));
    } else if (arg == "--changesets=zone" || arg == "--changesets=session") {
      // The branch admits just the two spellings, so one comparison settles the flag. Any other
      // value of --changesets ends as an unknown option.
      options.session_changesets = arg == "--changesets=session";
    } else if (arg == "--session-max-requests") {
      int n = 0;
      if (!parseInt(value(), 1, 1000000000, n)) usageError("--session-max-requests needs N >= 1");
      options.sessions.max_requests = n;
    } else if (arg == "--session-max-seconds") {
      int n = 0;
      if (!parseInt(value(), 1, 1000000000, n)) usageError("--session-max-seconds needs S >= 1");
      options.sessions.max_age = std::chrono::seconds(n);
    } else if (arg == "--rate-limit") {
      options.rate_limit = rateLimitOf(value());
    } else if (arg == "--new-ids-on-update") {
      line.new_ids_on_update = true;
    } else if (arg == "--latency") {
      if (!parseInt(value(), 0, 600000, line.latency_ms)) usageError("--latency needs 0 to 600000");
    } else {
      usageError(base::Sprintf("unknown option %s", arg));
    }
  }
  // Must follow the loop, since only then is it known that no --user was given. It is marked as
  // made up so that its password gets printed.
  if (line.users.empty()) line.users.push_back({"demo", "demo", madeUpPassword(), true});
  return line;
}

// Blocks the stop signals before any thread starts, so that only waitForStopSignal sees them.
sigset_t blockStopSignals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  // Threads inherit the mask of the thread that creates them, so main has to call this before
  // Emulator::Start. A stop signal that arrives during start-up stays pending until sigwait takes
  // it.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection that the client has closed then fails with an error, where the default
  // action of SIGPIPE would end the whole process.
  signal(SIGPIPE, SIG_IGN);
  return stop_signals;
}

// The users, zones and behaviours of the command line. Patterns are checked as the behaviours
// are added; a bad one stops the emulator and ends the process with a usage error.
void addCommandLineState(dyn_emulator::Emulator& emulator, CommandLine& line) {
  for (const User& user : line.users) emulator.AddUser(user.customer, user.user, user.password);
  for (const std::string& zone : line.zones) emulator.AddZone(zone);
  base::Status added = base::Ok();
  for (auto& job : line.jobs) {
    // After the first failure the remaining behaviours are skipped, so `added` keeps the first
    // error for the message. The jobs and faults are moved out of `line` and must not be used
    // afterwards; the users are left intact for printAssignments.
    if (added) added = emulator.AddJob(std::move(job));
  }
  for (auto& fault : line.faults) {
    if (added) added = emulator.AddFault(std::move(fault));
  }
  if (!added) {
    // usageError leaves through std::exit, which skips the destructors of main's locals, so the
    // emulator has to be stopped explicitly first.
    emulator.Stop();
    usageError(added.error().message());
  }
  if (line.latency_ms > 0) (void)emulator.SetLatency(std::chrono::milliseconds(line.latency_ms));
  emulator.SetNewIdsOnUpdate(line.new_ids_on_update);
}

// The shell assignments of standard output, then the notice on standard error.
void printAssignments(dyn_emulator::Emulator& emulator, const std::vector<User>& users) {
  std::printf("DYN_API_URL=%s\n", emulator.BaseURL().c_str());
  std::printf("DYN_API_CA_FILE=%s\n", shellQuote(emulator.CAFile()).c_str());
  std::printf("DYN_EMULATOR_CONTROL_TOKEN=%s\n", shellQuote(emulator.ControlToken()).c_str());
  // The three login variables can hold one user, so the first made-up one gets them. With users
  // demo:a:secret, demo:b and demo:c, the assignments are for b, c goes into a comment line, and a
  // isn't shown.
  bool assigned = false;
  for (const User& user : users) {
    if (!user.made_up) continue;
    if (!assigned) {
      std::printf("DYN_CUSTOMER_NAME=%s\nDYN_USERNAME=%s\nDYN_PASSWORD=%s\n",
                  shellQuote(user.customer).c_str(), shellQuote(user.user).c_str(),
                  user.password.c_str());
      assigned = true;
    } else {  // the environment holds one set; further made-up passwords as comments
      std::printf("# customer %s user %s password %s\n", shellQuote(user.customer).c_str(),
                  shellQuote(user.user).c_str(), user.password.c_str());
    }
  }
  // Standard output is fully buffered when it is a pipe, and the process is about to block in
  // sigwait. Without the flush a script reading the assignments could wait for them until the
  // emulator ends.
  std::fflush(stdout);
  // Goes to standard error so that a caller who evals standard output doesn't run it as a command.
  std::fprintf(stderr, "dyn-emulator: serving %s (CA %s); stop with Ctrl-C\n",
               emulator.BaseURL().c_str(), emulator.CAFile().c_str());
}

// Works only while the signals are blocked, as blockStopSignals leaves them: sigwait then takes
// the signal off the pending set and returns, and the signal's default action doesn't end the
// process before main can stop the emulator.
void waitForStopSignal(const sigset_t& stop_signals) {
  int received = 0;
  sigwait(&stop_signals, &received);
  std::fprintf(stderr, "dyn-emulator: stopping on signal %d\n", received);
}

}  // namespace

// Runs the steps in an order that matters: options, signal mask, start, state, output, wait. The
// users and zones are in place before the address is printed, so a client that learns the address
// from the output finds them there. Returns 0 after --help or a stop signal and 1 when the
// emulator can't start; usage errors exit with 2 further down.
int main(int argc, char** argv) {
  CommandLine line = parseCommandLine(argc, argv);
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const sigset_t stop_signals = blockStopSignals();
  auto started = dyn_emulator::Emulator::Start(line.options);
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().message().c_str());
    return 1;
  }
  // Only a reference: `started` owns the emulator and has to stay in scope until after Stop.
  dyn_emulator::Emulator& emulator = **started;
  addCommandLineState(emulator, line);
  printAssignments(emulator, line.users);
  waitForStopSignal(stop_signals);
  emulator.Stop();
  return 0;
}
