/*
 * Moves the session and job bodies between their structs and JSON, and prints a message in Go's
 * style for the format verbs. Each FromJSON opens a reader on the value and hands it on: the
 * envelope goes through ReadResponseBlock, and message lists through readMessages, which reads
 * every element with readMessage. Reading stops at the first failing field, and fields stored
 * before it stay in `out`, so a caller should not use `out` after a failure.
 */
#include "dynapi/internal/blocks.h"

namespace dynapi::internal {
namespace {

base::Status readMessage(const JSONObjectReader& fields, MessageBlock& out) {
  RETURN_IF_ERROR(fields.String("INFO", out.Info));
  RETURN_IF_ERROR(fields.String("SOURCE", out.Source));
  RETURN_IF_ERROR(fields.String("ERR_CD", out.ErrorCode));
  return fields.String("LVL", out.Level);
}

// Builds the list aside and moves it into `out` once every element has been read, so a bad element
// leaves `out` as it was. A null list also leaves `out` untouched rather than clearing it.
base::Status readMessages(const JSONObjectReader& fields, std::string_view key,
                          std::vector<MessageBlock>& out) {
  const Json& list = fields.Raw(key);
  if (list.is_null()) return base::Ok();
  if (!list.is_array()) return base::Fail(WrongKind(fields.PathOf(key), "a list", list));
  std::vector<MessageBlock> messages(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    // The index becomes part of the path, as in "msgs[1]" for the second message, so an error says
    // which element was wrong.
    ASSIGN_OR_RETURN(
        const JSONObjectReader item,
        JSONObjectReader::Open(list[i], base::Sprintf("%s[%d]", fields.PathOf(key), i)));
    RETURN_IF_ERROR(readMessage(item, messages[i]));
  }
  out = std::move(messages);
  return base::Ok();
}

}  // namespace

void GoFormat(std::string& out, const MessageBlock& message, const base::FormatSpec& options) {
  if (options.verb == 'T') {
    base::AppendPadded(out, GoTypeName(message), options);
    return;
  }
  // Any verb other than %T and %v is reported as a bad verb, along with the type and the plain
  // form of the value.
  if (options.verb != 'v') {
    base::FormatBadVerb(out, options, GoTypeName(message),
                        base::Sprintf("{%s %s %s %s}", message.Info, message.Source,
                                      message.ErrorCode, message.Level));
    return;
  }
  if (options.sharp) {
    out += base::Sprintf("dynapi.MessageBlock{Info:%q, Source:%q, ErrorCode:%q, Level:%q}",
                         message.Info, message.Source, message.ErrorCode, message.Level);
    return;
  }
  out += base::Sprintf("{%s %s %s %s}", message.Info, message.Source, message.ErrorCode,
                       message.Level);
}

std::string GoTypeName(const MessageBlock&) { return "dynapi.MessageBlock"; }

// All four keys are written even when their text is empty, unlike the optional keys of the
// envelope.
Json ToJSON(const MessageBlock& message) {
  return Json{{"INFO", message.Info},
              {"SOURCE", message.Source},
              {"ERR_CD", message.ErrorCode},
              {"LVL", message.Level}};
}

void WriteResponseBlock(const ResponseBlock& response, Json& object) {
  object["status"] = response.Status;
  // 0 stands for "no job", the same value a missing "job_id" leaves when read back.
  if (response.JobId != 0) object["job_id"] = response.JobId;
  if (!response.Messages.empty()) {
    Json messages = Json::array();
    for (const MessageBlock& m : response.Messages) messages.push_back(ToJSON(m));
    object["msgs"] = std::move(messages);
  }
}

Json ToJSON(const ResponseBlock& response) {
  Json object = Json::object();
  WriteResponseBlock(response, object);
  return object;
}

Json ToJSON(const LoginBlock& login) {
  return Json{{"user_name", login.Username},
              {"password", login.Password},
              {"customer_name", login.CustomerName}};
}

base::Status FromJSON(const Json& json, MessageBlock& out) {
  ASSIGN_OR_RETURN(const JSONObjectReader fields, JSONObjectReader::Open(json, ""));
  return readMessage(fields, out);
}

base::Status ReadResponseBlock(const JSONObjectReader& fields, ResponseBlock& out) {
  RETURN_IF_ERROR(fields.String("status", out.Status));
  RETURN_IF_ERROR(fields.Int("job_id", out.JobId));
  return readMessages(fields, "msgs", out.Messages);
}

base::Status FromJSON(const Json& json, ResponseBlock& out) {
  ASSIGN_OR_RETURN(const JSONObjectReader fields, JSONObjectReader::Open(json, ""));
  return ReadResponseBlock(fields, out);
}

base::Status FromJSON(const Json& json, LoginResponse& out) {
  ASSIGN_OR_RETURN(const JSONObjectReader fields, JSONObjectReader::Open(json, ""));
  RETURN_IF_ERROR(ReadResponseBlock(fields, out.Response));
  // The token and version sit one level down; opening with the path "data" makes errors name the
  // nested key.
  ASSIGN_OR_RETURN(const JSONObjectReader data, JSONObjectReader::Open(fields.Raw("data"), "data"));
  RETURN_IF_ERROR(data.String("token", out.Data.Token));
  return data.String("version", out.Data.Version);
}

base::Status FromJSON(const Json& json, JobData& out) {
  ASSIGN_OR_RETURN(const JSONObjectReader fields, JSONObjectReader::Open(json, ""));
  RETURN_IF_ERROR(fields.String("status", out.Status));
  // The payload is taken without a check of its kind, so interpreting it is up to the caller.
  out.Data = fields.Raw("data");
  RETURN_IF_ERROR(fields.Int("job_id", out.ID));
  return readMessages(fields, "msgs", out.Messages);
}

}  // namespace dynapi::internal
