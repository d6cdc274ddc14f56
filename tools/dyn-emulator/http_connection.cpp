/*
 * Turns a raw byte stream into a sequence of parsed requests and writes back one answer for each.
 * ServeHttpConnection drives the loop: readHead, then readBody, then the handler, then
 * serializeResponse. They share one BufferedStream, whose buffer may already hold bytes of the
 * body or of the next request, so each reader must remove exactly what it consumed. Parsing
 * problems travel up as a ReadOutcome, and only the loop turns them into an error answer or a
 * silent close.
 */
#include "dyn-emulator/http_connection.h"

#include <algorithm>
#include <cctype>

#include "base/format.h"

namespace dyn_emulator {
namespace {

// Counts the request line, the headers and the blank line, 65536 bytes in all; it also serves as
// the line limit for chunked trailers.
constexpr size_t kMaxHeadBytes = size_t{64} * 1024;
// Applies to the decoded body, so chunk size lines do not count towards it.
constexpr size_t kMaxBodyBytes = size_t{16} * 1024 * 1024;

// Splits the list at commas, trims blanks and compares whole items, so "keep-alive, Close"
// contains "close" but "closed" does not.
bool containsTokenIgnoreCase(std::string_view list, std::string_view token) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view item = list.substr(start, end - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (EqualsIgnoreCase(item, token)) return true;
    start = end + 1;
  }
  return false;
}

// The cast matters: std::isalnum is undefined for negative values, which a plain char holding a
// byte above 127 can have.
bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Buffered reading and whole writes on the connection's stream.
class BufferedStream {
 public:
  // Keeps only a reference, so the stream must outlive this object.
  explicit BufferedStream(ByteStream& stream) : stream_(stream) {}

  // Reads more bytes into the buffer; false at the end of the stream or on an error.
  bool Fill() {
    char chunk[16 * 1024];
    const size_t n = stream_.Read(chunk, sizeof chunk);
    if (n == 0) return false;
    buffer_.append(chunk, n);
    return true;
  }

  // Takes one line ending in CRLF (without it) from the stream; false when none arrives
  // within `limit` bytes.
  bool ReadLine(std::string& line, size_t limit) {
    size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
      // The limit is tested only while no CRLF is buffered; it stops the buffer from growing
      // without end.
      if (buffer_.size() > limit || !Fill()) return false;
    }
    line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return true;
  }

  // Appends to `out` rather than replacing it, which lets readChunkedBody gather all chunks in one
  // string. On failure `out` is untouched.
  bool ReadExactly(std::string& out, size_t count) {
    while (buffer_.size() < count) {
      if (!Fill()) return false;
    }
    out.append(buffer_, 0, count);
    buffer_.erase(0, count);
    return true;
  }

  bool WriteAll(std::string_view data) { return stream_.Write(data); }

  std::string& buffer() { return buffer_; }

 private:
  ByteStream& stream_;
  std::string buffer_;
};

// kRequest from readHead means the body comes next. kClosed ends the connection without an answer;
// the other three become 400, 431 and 413.
enum class ReadOutcome { kRequest, kClosed, kBad, kHeadTooLarge, kTooLarge };

// Reads the head (request line and headers) of the next request. kClosed when the peer ended
// the connection before a new request began.
ReadOutcome readHead(BufferedStream& stream, HttpRequest& request, std::string& version) {
  size_t end;
  while ((end = stream.buffer().find("\r\n\r\n")) == std::string::npos) {
    if (stream.buffer().size() > kMaxHeadBytes) return ReadOutcome::kHeadTooLarge;
    // An end of stream with bytes buffered means a head broken off midway, which is malformed
    // rather than an orderly close.
    if (!stream.Fill()) return stream.buffer().empty() ? ReadOutcome::kClosed : ReadOutcome::kBad;
  }
  // One Fill can bring in the terminator and pass the limit at once, so the loop's check alone
  // would let such a head through.
  if (end + 4 > kMaxHeadBytes) return ReadOutcome::kHeadTooLarge;
  // Keeps the CRLF of the last line, so every search for a line end below succeeds. For "GET /
  // HTTP/1.1" without headers, `end` is 14, `head` has 16 bytes and the header loop never runs.
  std::string head = stream.buffer().substr(0, end + 2);
  stream.buffer().erase(0, end + 4);

  size_t line_end = head.find("\r\n");
  std::string_view line(head.data(), line_end);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // An empty method needs its own test because all_of accepts an empty range. A missing first
  // space leaves sp2 at npos too.
  if (sp2 == std::string_view::npos || sp1 == 0) return ReadOutcome::kBad;
  request.method = std::string(line.substr(0, sp1));
  request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  version = std::string(line.substr(sp2 + 1));
  if (!std::all_of(request.method.begin(), request.method.end(), isTokenChar) ||
      request.target.empty() || request.target.front() != '/' ||
      request.target.find_first_of(" \t") != std::string::npos ||
      (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return ReadOutcome::kBad;
  }

  size_t pos = line_end + 2;
  while (pos < head.size()) {
    size_t next = head.find("\r\n", pos);
    std::string_view field(head.data() + pos, next - pos);
    pos = next + 2;
    size_t colon = field.find(':');
    // A blank before the colon fails as well, since it is no token character.
    if (colon == 0 || colon == std::string_view::npos ||
        !std::all_of(field.begin(), field.begin() + static_cast<long>(colon), isTokenChar)) {
      return ReadOutcome::kBad;  // also refuses obsolete line folding
    }
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    request.headers.emplace_back(std::string(field.substr(0, colon)), std::string(value));
  }
  return ReadOutcome::kRequest;
}

ReadOutcome readChunkedBody(BufferedStream& stream, std::string& body) {
  for (;;) {
    std::string line;
    if (!stream.ReadLine(line, 1024)) return ReadOutcome::kBad;
    std::string_view size_text(line);
    // Drops chunk extensions: "1a;x=1" leaves "1a", a chunk of 26 bytes. Without a semicolon,
    // substr keeps the whole line.
    size_text = size_text.substr(0, size_text.find(';'));
    while (!size_text.empty() && (size_text.back() == ' ' || size_text.back() == '\t')) {
      size_text.remove_suffix(1);
    }
    // At most eight hex digits, so std::stoul below can neither throw nor overflow.
    if (size_text.empty() || size_text.size() > 8 ||
        !std::all_of(size_text.begin(), size_text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      return ReadOutcome::kBad;
    }
    size_t size = std::stoul(std::string(size_text), nullptr, 16);
    if (size == 0) break;
    // Tested before reading, so an oversized chunk is refused without being buffered.
    if (body.size() + size > kMaxBodyBytes) return ReadOutcome::kTooLarge;
    std::string crlf;
    if (!stream.ReadExactly(body, size) || !stream.ReadExactly(crlf, 2) || crlf != "\r\n") {
      return ReadOutcome::kBad;
    }
  }
  for (;;) {  // trailer fields, ignored
    std::string line;
    if (!stream.ReadLine(line, kMaxHeadBytes)) return ReadOutcome::kBad;
    if (line.empty()) return ReadOutcome::kRequest;
  }
}

ReadOutcome readBody(BufferedStream& stream, HttpRequest& request) {
  const std::string* encoding = FindHeader(request.headers, "Transfer-Encoding");
  const std::string* length_text = FindHeader(request.headers, "Content-Length");
  const std::string* expect = FindHeader(request.headers, "Expect");
  bool has_body = encoding != nullptr || (length_text != nullptr && *length_text != "0");
  // With body bytes already buffered the client is not waiting, so the interim answer is left out.
  if (has_body && expect != nullptr && EqualsIgnoreCase(*expect, "100-continue") &&
      stream.buffer().empty()) {
    if (!stream.WriteAll("HTTP/1.1 100 Continue\r\n\r\n")) return ReadOutcome::kClosed;
  }
  // Chunked framing takes precedence: a Content-Length beside it is not looked at.
  if (encoding != nullptr) {
    if (!EqualsIgnoreCase(*encoding, "chunked")) return ReadOutcome::kBad;
    return readChunkedBody(stream, request.body);
  }
  if (length_text == nullptr) return ReadOutcome::kRequest;
  // Twelve digits always fit the conversion below, which therefore cannot throw.
  if (length_text->empty() || length_text->size() > 12 ||
      !std::all_of(length_text->begin(), length_text->end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return ReadOutcome::kBad;
  }
  size_t length = std::stoull(*length_text);
  if (length > kMaxBodyBytes) return ReadOutcome::kTooLarge;
  return stream.ReadExactly(request.body, length) ? ReadOutcome::kRequest : ReadOutcome::kBad;
}

std::string serializeResponse(const HttpResponse& response, bool close) {
  std::string out =
      base::Sprintf("HTTP/1.1 %d %s\r\n", response.status, ReasonPhrase(response.status));
  for (const auto& [name, value] : response.headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  // Declares the full size even when half is sent: a cut-short body of 101 bytes announces 101 and
  // carries 50.
  out += base::Sprintf("Content-Length: %d\r\n", response.body.size());
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  out += response.ending == Ending::kCutShort ? response.body.substr(0, response.body.size() / 2)
                                              : response.body;
  return out;
}

HttpResponse plainError(int status) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain");
  response.body = std::string(ReasonPhrase(status)) + "\n";
  return response;
}

}  // namespace

ConnectionEnd ServeHttpConnection(ByteStream& stream, const HttpHandler& handler,
                                  const std::function<bool()>& stopping) {
  // Lives outside the loop so that bytes read past one request are kept for the next.
  BufferedStream buffered(stream);
  for (;;) {
    HttpRequest request;
    std::string version;
    ReadOutcome outcome = readHead(buffered, request, version);
    if (outcome == ReadOutcome::kRequest) outcome = readBody(buffered, request);
    if (outcome == ReadOutcome::kClosed) return ConnectionEnd::kClose;
    if (outcome != ReadOutcome::kRequest) {
      int status = outcome == ReadOutcome::kTooLarge       ? 413
                   : outcome == ReadOutcome::kHeadTooLarge ? 431
                                                           : 400;
      // The connection must end here, because after a parsing failure the start of the next
      // request is unknown.
      buffered.WriteAll(serializeResponse(plainError(status), /*close=*/true));
      return ConnectionEnd::kClose;
    }
    const std::string* connection = FindHeader(request.headers, "Connection");
    bool close_after = version == "HTTP/1.0" ||
                       (connection != nullptr && containsTokenIgnoreCase(*connection, "close"));
    HttpResponse response;
    try {
      response = handler(request);
    } catch (const std::exception&) {
      response = plainError(500);
    }
    // Asked after the handler has run, so a request already taken still gets its answer, now
    // marked as the last.
    if (stopping()) close_after = true;
    if (response.ending == Ending::kReset) return ConnectionEnd::kReset;
    if (response.ending == Ending::kNoAnswer) return ConnectionEnd::kClose;
    // Must come before serializing, so the answer carries "Connection: close"; the peer would
    // otherwise wait for the missing half.
    if (response.ending == Ending::kCutShort) close_after = true;
    if (!buffered.WriteAll(serializeResponse(response, close_after))) return ConnectionEnd::kClose;
    // Runs only once the whole answer was written successfully, never for one cut short.
    if (response.ending == Ending::kComplete && response.written) response.written();
    if (close_after) return ConnectionEnd::kClose;
  }
}

}  // namespace dyn_emulator
