#include "dynapi/curl_transport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>

#include <curl/curl.h>

#include "base/format.h"
#include "base/outside_text.h"
#include "base/parse_int.h"
#include "dynapi/internal/system_roots.h"

using dynapi::internal::SystemRootsFile;

namespace dynapi {
namespace {

using Clock = std::chrono::steady_clock;

// Why the callbacks gave an exchange up.
enum class GiveUp { kNo, kTooLarge, kStalled, kStopped, kNotResent };

// What the callbacks collect during one exchange, and the limits they hold it to.
struct Exchange {
  HttpResponse response;
  // True once the blank line after a final (non-1xx) status line arrived: from then on a failure
  // is a failure to read the body, not a failure to get an answer.
  bool headers_done = false;

  int64_t max_body_bytes = 0;
  std::chrono::milliseconds stall_timeout{0};
  const StopSignal* stop = nullptr;
  // Whether the request may be sent again when a kept-alive connection dies before answering.
  bool resendable = false;
  // Whether the connection is up; before, the connect time limit holds instead of the stall one.
  bool connected = false;
  // When a byte last went either way (or the connection came up), and the progress counters
  // seen then.
  Clock::time_point last_activity;
  curl_off_t downloaded = 0;
  curl_off_t uploaded = 0;
  GiveUp give_up = GiveUp::kNo;
};

// Whether a body of `size` bytes is over the limit; records the reason when it is.
bool overLimit(Exchange& exchange, int64_t size) {
  if (size <= exchange.max_body_bytes) return false;
  exchange.give_up = GiveUp::kTooLarge;
  return true;
}

bool equalsContentLength(std::string_view name) {
  constexpr std::string_view kName = "content-length";
  return name.size() == kName.size() &&
         std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Whether a declared body length is over the limit (one too large to hold in 64 bits is);
// records the reason when it is.
bool declaresTooMuch(Exchange& exchange, std::string_view value) {
  int64_t declared = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), declared);
  if (ec == std::errc::result_out_of_range) {
    declared = std::numeric_limits<int64_t>::max();
  } else if (ec != std::errc()) {
    return false;  // libcurl itself refuses a malformed length
  }
  return overLimit(exchange, declared);
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->last_activity = Clock::now();
  const size_t n = size * count;
  const std::string_view line(data, n);
  HttpResponse& r = exchange->response;
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim answer before it is forgotten.
    r.headers.clear();
    exchange->headers_done = false;
    const size_t space = line.find(' ');
    r.status = space == std::string_view::npos ? "" : std::string(trimSpace(line.substr(space)));
    r.status_code = 0;
    std::from_chars(r.status.data(), r.status.data() + r.status.size(), r.status_code);
    return n;
  }
  const std::string_view trimmed = trimSpace(line);
  if (trimmed.empty()) {
    if (r.status_code >= 200) exchange->headers_done = true;
    return n;
  }
  const size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) return n;
  const auto& [name, value] = r.headers.emplace_back(
      std::string(trimmed.substr(0, colon)), std::string(trimSpace(trimmed.substr(colon + 1))));
  // A declared length over the limit is refused before any of the body is read.
  if (r.status_code >= 200 && equalsContentLength(name) && declaresTooMuch(*exchange, value)) {
    return 0;
  }
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->last_activity = Clock::now();
  const size_t n = size * count;
  std::string& body = exchange->response.body;
  if (overLimit(*exchange, static_cast<int64_t>(body.size() + n))) return 0;
  body.append(data, n);
  return n;
}

// Called by libcurl once the connection is up (new or reused, TLS handshake done), right
// before the request is sent. libcurl calls it again when it sends the request a second time:
// it does so on its own when a reused connection closes before any answer, which is harmless
// for the idempotent methods but could make a POST create a record twice, so a POST is then
// given up instead.
int onConnected(void* user, char*, char*, int, int) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->connected && !exchange->resendable) {
    exchange->give_up = GiveUp::kNotResent;
    return CURL_PREREQFUNC_ABORT;
  }
  exchange->connected = true;
  exchange->last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// Called by libcurl while an exchange runs, at least once a second even when nothing moves.
// The stop is also looked at between the waits of perform below, which are shorter.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->stop != nullptr && exchange->stop->Stopped()) {
    exchange->give_up = GiveUp::kStopped;
    return 1;
  }
  if (!exchange->connected) return 0;
  const Clock::time_point now = Clock::now();
  if (downloaded != exchange->downloaded || uploaded != exchange->uploaded) {
    exchange->downloaded = downloaded;
    exchange->uploaded = uploaded;
    exchange->last_activity = now;
  }
  if (now - exchange->last_activity > exchange->stall_timeout) {
    exchange->give_up = GiveUp::kStalled;
    return 1;
  }
  return 0;
}

// "10 s", or "250 ms" for a time that is no whole number of seconds.
std::string durationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return base::Sprintf("%d s", duration.count() / 1000);
  return base::Sprintf("%d ms", duration.count());
}

// "64 MiB", or the count of bytes for a size that is no whole number of MiB.
std::string sizeText(int64_t bytes) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  if (bytes % kMiB == 0) return base::Sprintf("%d MiB", bytes / kMiB);
  return base::Sprintf("%d bytes", bytes);
}

// Why an exchange that libcurl ended with `rc` was given up, or nullopt when it was not.
std::optional<std::string> giveUpReason(const Exchange& exchange, CURLcode rc,
                                        const CurlTransportSettings& settings) {
  switch (exchange.give_up) {
    case GiveUp::kTooLarge:
      return base::Sprintf("the answer is larger than %s, the most the client reads",
                           sizeText(settings.max_body_bytes));
    case GiveUp::kStalled:
      return base::Sprintf("timed out: no byte received for %s (the stall timeout, %s)",
                           durationText(settings.stall_timeout), kEnvStallTimeout);
    case GiveUp::kStopped:
      return std::string("stopped while the request was in flight");
    case GiveUp::kNotResent:
      return std::string(
          "the connection closed before an answer arrived; the request, which is not "
          "idempotent, was not sent again");
    case GiveUp::kNo:
      break;
  }
  // The connect time limit is the only time limit libcurl itself enforces here.
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    return base::Sprintf("timed out: no connection within %s (the connect timeout, %s)",
                         durationText(settings.connect_timeout), kEnvConnectTimeout);
  }
  return std::nullopt;
}

// A time limit from the environment, in whole seconds; `fallback` when unset or empty.
base::Result<std::chrono::milliseconds> timeoutFromEnvironment(const platform::Environment& env,
                                                               std::string_view name,
                                                               std::chrono::milliseconds fallback) {
  constexpr int64_t kMaxSeconds = 86400;
  const std::string text = env.Get(name);
  if (text.empty()) return fallback;
  const base::Result<int64_t> seconds = base::ParseInteger(text);
  if (!seconds || *seconds < 1 || *seconds > kMaxSeconds) {
    return base::Failf("%s must be a whole number of seconds from 1 to %d, not %q", name,
                       kMaxSeconds, text);
  }
  return std::chrono::seconds(*seconds);
}

// The operation name of a transport error: the method with only its first letter in upper case.
std::string operationName(std::string_view method) {
  std::string name(method);
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    name[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return name;
}

bool validHeaderText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool isIdempotent(std::string_view method) {
  return method == "GET" || method == "PUT" || method == "DELETE" || method == "HEAD";
}

bool sendsBodyWhenEmpty(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// Sets one option of a handle. libcurl refuses an option it was built without, a value it does
// not take (an unknown protocol name, a string over its length limit) or one it has no memory
// for; every refusal fails the request, since going on without the option could mean trusting
// the system's roots instead of the given bundle, or fetching over a protocol other than HTTPS.
template <class T>
base::Status setOption(CURL* curl, CURLoption option, std::string_view name, T value) {
  const CURLcode rc = curl_easy_setopt(curl, option, value);
  if (rc != CURLE_OK) {
    return base::Failf("cannot set the HTTPS option %s: %s", name, curl_easy_strerror(rc));
  }
  return base::Ok();
}

template <class T>
base::Status setShareOption(CURLSH* share, CURLSHoption option, std::string_view name, T value) {
  const CURLSHcode rc = curl_share_setopt(share, option, value);
  if (rc != CURLSHE_OK) {
    return base::Failf("cannot set up the HTTPS client's share handle (%s): %s", name,
                       curl_share_strerror(rc));
  }
  return base::Ok();
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

}  // namespace

struct CurlTransport::Shared {
  CURLSH* handle = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Shared() {
    if (handle != nullptr) curl_share_cleanup(handle);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
  }
};

// The easy handle runs its exchanges in a multi handle of its own, as curl_easy_perform does
// inside, so the multi handle keeps the easy handle's kept-alive connection between them; unlike
// curl_easy_perform, whose wait lasts up to a second while nothing moves, the exchange wakes
// often enough to hear its stop signal at once.
struct CurlTransport::Handle {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;

  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

base::Result<CurlTransportSettings> TransportSettingsFromEnvironment(
    const platform::Environment& env) {
  auto first = [&env](std::string_view upper, std::string_view lower) {
    std::string value = env.Get(upper);
    return value.empty() ? env.Get(lower) : value;
  };
  CurlTransportSettings settings;
  settings.ca_file = env.Get(kEnvCAFile);
  if (settings.ca_file.empty()) settings.ca_file = SystemRootsFile(env);
  settings.proxy = first("HTTPS_PROXY", "https_proxy");
  settings.no_proxy = first("NO_PROXY", "no_proxy");
  ASSIGN_OR_RETURN(settings.connect_timeout,
                   timeoutFromEnvironment(env, kEnvConnectTimeout, kDefaultConnectTimeout));
  ASSIGN_OR_RETURN(settings.stall_timeout,
                   timeoutFromEnvironment(env, kEnvStallTimeout, kDefaultStallTimeout));
  return settings;
}

base::Result<std::shared_ptr<CurlTransport>> CurlTransport::Create(CurlTransportSettings settings) {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) {
    return base::Failf("cannot set up the HTTPS client: %s", curl_easy_strerror(init));
  }
  auto shared = std::make_unique<Shared>();
  shared->handle = curl_share_init();
  if (shared->handle == nullptr) return base::Fail("cannot set up the HTTPS client's share handle");
  CURLSH* share = shared->handle;
  RETURN_IF_ERROR(setShareOption(share, CURLSHOPT_LOCKFUNC, "LOCKFUNC", &Shared::lock));
  RETURN_IF_ERROR(setShareOption(share, CURLSHOPT_UNLOCKFUNC, "UNLOCKFUNC", &Shared::unlock));
  RETURN_IF_ERROR(setShareOption(share, CURLSHOPT_USERDATA, "USERDATA", shared.get()));
  RETURN_IF_ERROR(setShareOption(share, CURLSHOPT_SHARE, "SHARE", CURL_LOCK_DATA_SSL_SESSION));
  RETURN_IF_ERROR(setShareOption(share, CURLSHOPT_SHARE, "SHARE", CURL_LOCK_DATA_DNS));
  return std::shared_ptr<CurlTransport>(new CurlTransport(std::move(settings), std::move(shared)));
}

CurlTransport::CurlTransport(CurlTransportSettings settings, std::unique_ptr<Shared> shared)
    : settings_(std::move(settings)), shared_(std::move(shared)) {}

CurlTransport::~CurlTransport() = default;

std::unique_ptr<CurlTransport::Handle> CurlTransport::acquire() {
  {
    base::MutexLock lock(pool_mu_);
    if (!idle_.empty()) {
      std::unique_ptr<Handle> handle = std::move(idle_.back());
      idle_.pop_back();
      return handle;
    }
  }
  auto handle = std::make_unique<Handle>();
  handle->easy = curl_easy_init();
  handle->multi = curl_multi_init();
  if (handle->easy == nullptr || handle->multi == nullptr) return nullptr;
  return handle;
}

void CurlTransport::release(std::unique_ptr<Handle> handle) {
  base::MutexLock lock(pool_mu_);
  idle_.push_back(std::move(handle));
}

namespace {

// Sets every option of one exchange on `curl`; `headers`, `exchange` and `error` must outlive it.
base::Status setOptions(CURL* curl, const CurlTransportSettings& settings, CURLSH* share,
                        const HttpRequest& request, curl_slist* headers, Exchange& exchange,
                        char* error) {
  RETURN_IF_ERROR(setOption(curl, CURLOPT_ERRORBUFFER, "ERRORBUFFER", error));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_SHARE, "SHARE", share));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_NOSIGNAL, "NOSIGNAL", 1L));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_URL, "URL", request.url.c_str()));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_PROTOCOLS_STR, "PROTOCOLS_STR", "https"));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_REDIR_PROTOCOLS_STR, "REDIR_PROTOCOLS_STR", "https"));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_FOLLOWLOCATION, "FOLLOWLOCATION", 0L));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_SSL_VERIFYPEER, "SSL_VERIFYPEER", 1L));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_SSL_VERIFYHOST, "SSL_VERIFYHOST", 2L));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_SSLVERSION, "SSLVERSION",
                            static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
  if (!settings.ca_file.empty()) {
    RETURN_IF_ERROR(setOption(curl, CURLOPT_CAINFO, "CAINFO", settings.ca_file.c_str()));
    // Only the given bundle: the built-in directory of system roots is switched off too.
    RETURN_IF_ERROR(setOption(curl, CURLOPT_CAPATH, "CAPATH", static_cast<const char*>(nullptr)));
  } else if (platform::kRootsInCertificateStore) {
    // The libcurl of such a system knows no bundle of its own (built without one): the roots
    // come from the system's certificate store.
    RETURN_IF_ERROR(setOption(curl, CURLOPT_SSL_OPTIONS, "SSL_OPTIONS",
                              static_cast<long>(CURLSSLOPT_NATIVE_CA)));
  }
  // Set even when empty: an empty proxy keeps libcurl from reading proxy variables of its own.
  RETURN_IF_ERROR(setOption(curl, CURLOPT_PROXY, "PROXY", settings.proxy.c_str()));
  if (!settings.no_proxy.empty()) {
    RETURN_IF_ERROR(setOption(curl, CURLOPT_NOPROXY, "NOPROXY", settings.no_proxy.c_str()));
  }
  RETURN_IF_ERROR(
      setOption(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, "SUPPRESS_CONNECT_HEADERS", 1L));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_HTTP_VERSION, "HTTP_VERSION",
                            static_cast<long>(CURL_HTTP_VERSION_1_1)));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_HTTPHEADER, "HTTPHEADER", headers));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_HEADERFUNCTION, "HEADERFUNCTION", &onHeader));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_HEADERDATA, "HEADERDATA", &exchange));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_WRITEFUNCTION, "WRITEFUNCTION", &onBody));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_WRITEDATA, "WRITEDATA", &exchange));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_PREREQFUNCTION, "PREREQFUNCTION", &onConnected));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_PREREQDATA, "PREREQDATA", &exchange));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_NOPROGRESS, "NOPROGRESS", 0L));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_XFERINFOFUNCTION, "XFERINFOFUNCTION", &onProgress));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_XFERINFODATA, "XFERINFODATA", &exchange));
  RETURN_IF_ERROR(setOption(curl, CURLOPT_CONNECTTIMEOUT_MS, "CONNECTTIMEOUT_MS",
                            static_cast<long>(settings.connect_timeout.count())));
  if (request.body || sendsBodyWhenEmpty(request.method)) {
    const std::string_view body = request.body ? std::string_view(*request.body) : "";
    RETURN_IF_ERROR(setOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, "POSTFIELDSIZE_LARGE",
                              static_cast<curl_off_t>(body.size())));
    // The size set above tells libcurl where the body ends; it needs no terminator.
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
    RETURN_IF_ERROR(setOption(curl, CURLOPT_POSTFIELDS, "POSTFIELDS", body.data()));
  }
  return setOption(curl, CURLOPT_CUSTOMREQUEST, "CUSTOMREQUEST", request.method.c_str());
}

// How long a running exchange waits for its connection at most before it looks at its stop
// signal again.
constexpr int kStopCheckMillis = 100;

// The libcurl result for a failure of the multi handle itself, as curl_easy_perform maps it.
CURLcode easyCode(CURLMcode code) {
  return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}

// Runs the exchange set up on `curl` in `multi` to its end, or until its stop signal is raised;
// `curl` leaves `multi` again in either case, and a connection left mid-exchange is closed.
CURLcode perform(CURLM* multi, CURL* curl, Exchange& exchange) {
  if (const CURLMcode added = curl_multi_add_handle(multi, curl); added != CURLM_OK) {
    return easyCode(added);
  }
  CURLcode rc = CURLE_OK;
  for (;;) {
    int running = 0;
    if (const CURLMcode step = curl_multi_perform(multi, &running); step != CURLM_OK) {
      rc = easyCode(step);
      break;
    }
    if (running == 0) {
      int queued = 0;
      const CURLMsg* done = curl_multi_info_read(multi, &queued);
      rc = done != nullptr && done->msg == CURLMSG_DONE ? done->data.result
                                                        : CURLE_BAD_FUNCTION_ARGUMENT;
      break;
    }
    if (exchange.stop != nullptr && exchange.stop->Stopped()) {
      exchange.give_up = GiveUp::kStopped;
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (const CURLMcode wait = curl_multi_poll(multi, nullptr, 0, kStopCheckMillis, nullptr);
        wait != CURLM_OK) {
      rc = easyCode(wait);
      break;
    }
  }
  (void)curl_multi_remove_handle(multi, curl);
  return rc;
}

}  // namespace

base::Result<HttpResponse> CurlTransport::RoundTrip(const HttpRequest& request) {
  const std::string operation = operationName(request.method);
  // A URL is made of the record's names, so its errors quote it a kilobyte at most.
  const auto url = [&] { return base::Excerpt(request.url); };
  Slist headers;
  auto append = [&headers](const std::string& line) {
    curl_slist* list = curl_slist_append(headers.get(), line.c_str());
    if (list == nullptr) return false;  // the old list is left as it was
    (void)headers.release();
    headers.reset(list);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || !validHeaderText(name) || name.find(':') != std::string::npos ||
        !validHeaderText(value)) {
      return base::Failf("%s %q: invalid header %q", operation, url(), name);
    }
    // "Name;" is how libcurl sends a header with an empty value; "Name:" would drop it.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) {
      return base::Failf("%s %q: out of memory", operation, url());
    }
  }
  // No "Expect: 100-continue" round trip before a body.
  if (!append("Expect:")) return base::Failf("%s %q: out of memory", operation, url());

  std::unique_ptr<Handle> handle = acquire();
  if (handle == nullptr) {
    return base::Failf("%s %q: cannot create an HTTPS handle", operation, url());
  }
  // A handle comes fresh or was reset when it was released: it carries no option of an earlier
  // exchange, only its live connection and caches.
  CURL* curl = handle->easy;

  Exchange exchange;
  exchange.max_body_bytes = settings_.max_body_bytes;
  exchange.stall_timeout = settings_.stall_timeout;
  exchange.stop = request.stop;
  exchange.resendable = isIdempotent(request.method);
  char error[CURL_ERROR_SIZE] = "";
  const base::Status set =
      setOptions(curl, settings_, shared_->handle, request, headers.get(), exchange, error);
  if (!set) {
    curl_easy_reset(curl);
    release(std::move(handle));
    return base::Failf("%s %q: %s", operation, url(), set.error().message());
  }
  const CURLcode rc = perform(handle->multi, curl, exchange);
  long connects = 0;
  if (curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK) {
    connections_opened_ += connects;
  }
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
    length = -1;
  }
  // The options point into this frame's buffers; none may outlive the exchange.
  curl_easy_reset(curl);
  release(std::move(handle));

  // Once the request went out, the API may have carried it out whatever became of the answer.
  auto failed = [&](std::string_view reason) {
    std::string message = base::Sprintf("%s %q: %s", operation, url(), reason);
    return base::Fail(exchange.connected ? AnswerLostError(std::move(message))
                                         : base::Error(std::move(message)));
  };
  if (const auto reason = giveUpReason(exchange, rc, settings_)) return failed(*reason);
  if (rc != CURLE_OK) {
    const std::string reason = error[0] != '\0' ? error : curl_easy_strerror(rc);
    if (!exchange.headers_done) return failed(reason);
    exchange.response.body_error = base::Error(reason);
  } else if (!exchange.headers_done) {
    // libcurl accepts a connection that closes inside the header block; that is no answer.
    return failed("the connection closed before the answer's headers ended");
  }
  exchange.response.content_length = length;
  return std::move(exchange.response);
}

}  // namespace dynapi
