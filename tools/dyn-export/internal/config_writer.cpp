/*
 * Turns each record into configuration text as it arrives and keeps nothing between calls. Record
 * fields go through ConfigString inside a block and through commentText inside a comment, so that
 * neither can break out of its place. Each call returns what written() reports once its text is in
 * the stream.
 */
#include "dyn-export/internal/config_writer.h"

#include "dyn-export/internal/config_string.h"

namespace dyn_export::internal {
namespace {

// One attribute line, its "=" in the column the documentation's examples use.
void attribute(std::ostream& out, std::string_view name, std::string_view value) {
  // The subtraction is unsigned, so a name longer than kWidth would wrap round to a huge padding;
  // a longer attribute needs a larger kWidth. "ttl" gets two padding blanks.
  constexpr size_t kWidth = 5;  // "value", the longest name
  out << "  " << name << std::string(kWidth - name.size(), ' ') << " = " << ConfigString(value)
      << '\n';
}

// Text of the listing placed in a comment: a line end in it would end the comment.
std::string commentText(std::string_view text) {
  std::string out;
  for (const char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out;
}

}  // namespace

base::Status ConfigWriter::Begin(const std::string& zone) {
  out() << "# The records of the Dyn zone " << commentText(zone)
        << " as dyn_record resources, written by dyn-export.\n"
        << "# Import each one by the identifier in its comment; a plan then shows no change.\n";
  return written();
}

base::Status ConfigWriter::Exported(const ExportedRecord& exported) {
  const dynapi::Record& r = exported.record;
  out() << "\n# " << commentText(r.FQDN) << ", id " << commentText(r.ID) << " (import "
        << commentText(exported.ImportID()) << ")\n"
        << "resource \"dyn_record\" " << ConfigString(exported.resource_name) << " {\n";
  attribute(out(), "zone", r.Zone);
  if (!exported.AtApex()) attribute(out(), "name", r.Name);
  attribute(out(), "type", r.Type);
  attribute(out(), "value", r.Value);
  // An empty TTL leaves the line out instead of writing an empty string as the attribute's value.
  if (!r.TTL.empty()) attribute(out(), "ttl", r.TTL);
  out() << "}\n";
  return written();
}

base::Status ConfigWriter::LeftOut(const LeftOutRecord& left_out) {
  const dynapi::Record& r = left_out.record;
  out() << "\n# Left out: " << commentText(r.FQDN) << ", id " << commentText(r.ID) << ", "
        << commentText(r.Type);
  // Value is empty for records left out before they were read; the test then avoids a stray blank
  // before the colon.
  if (!r.Value.empty()) out() << ' ' << commentText(r.Value);
  out() << ": " << left_out.reason << ".\n";
  return written();
}

}  // namespace dyn_export::internal
