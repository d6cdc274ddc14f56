// The JSON bodies of the session and job exchanges: the envelope every answer shares, the login
// request and answer, and the answer of a job URL while it is polled.
//
// Each body has ToJSON (its keys in the API's order, omitted keys left out) and FromJSON (lenient:
// a missing key or null leaves the zero value, unknown keys are ignored). FromJSON fails only on a
// value of the wrong kind, with a message naming the key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/format.h"
#include "dynapi/json_fields.h"

namespace dynapi::internal {

struct MessageBlock {
  std::string Info;       // "INFO"
  std::string Source;     // "SOURCE"
  std::string ErrorCode;  // "ERR_CD"
  std::string Level;      // "LVL"

  friend bool operator==(const MessageBlock&, const MessageBlock&) = default;
};

// %v prints the four values inside braces: "{INFO SOURCE ERR_CD LVL}".
void GoFormat(std::string& out, const MessageBlock& message, const base::FormatSpec& options);
std::string GoTypeName(const MessageBlock&);

// The envelope common to all answers.
struct ResponseBlock {
  std::string Status;                  // "status": "success", "failure" or "incomplete"
  int64_t JobId = 0;                   // "job_id", omitted when 0
  std::vector<MessageBlock> Messages;  // "msgs", omitted when empty
};

struct LoginBlock {
  std::string Username;      // "user_name"
  std::string Password;      // "password"
  std::string CustomerName;  // "customer_name"
};

struct LoginDataBlock {
  std::string Token;    // "token"
  std::string Version;  // "version"
};

struct LoginResponse {
  ResponseBlock Response;  // at the top level of the answer
  LoginDataBlock Data;     // "data"
};

// The answer of a job URL.
struct JobData {
  std::string Status;                  // "status"
  Json Data;                           // "data", any value
  int64_t ID = 0;                      // "job_id"
  std::vector<MessageBlock> Messages;  // "msgs"
};

Json ToJSON(const MessageBlock& message);
Json ToJSON(const ResponseBlock& response);
Json ToJSON(const LoginBlock& login);

base::Status FromJSON(const Json& json, MessageBlock& out);
base::Status FromJSON(const Json& json, ResponseBlock& out);
base::Status FromJSON(const Json& json, LoginResponse& out);
base::Status FromJSON(const Json& json, JobData& out);

// Reads the envelope's fields from an answer's top level into `out`.
base::Status ReadResponseBlock(const JSONObjectReader& fields, ResponseBlock& out);
// Writes the envelope's fields into `object`.
void WriteResponseBlock(const ResponseBlock& response, Json& object);

}  // namespace dynapi::internal
