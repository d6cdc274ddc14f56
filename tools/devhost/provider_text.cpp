/*
 * Renders an exchange with the provider as indented text, with the request's fields first where
 * they are shown, then those of the answer. Each ExchangeText overload fills a Transcript, which
 * aligns labels and values and is emptied by Take at the end. Request values are decoded here from
 * the message as sent, while answer values arrive already decoded by the client. Whatever cannot
 * be decoded is described in place, so a bad value never stops the rest from being printed.
 * Schemas, diagnostics, paths and raw states are first turned into text by helpers that leave off
 * the final newline, because Field adds it.
 */
#include "devhost/provider_text.h"

#include <vector>

#include "base/format.h"
#include "devhost/value_text.h"
#include "plugin/convert/attribute_path.h"

namespace devhost {
namespace {

using configs::configschema::Block;
using plugin::convert::HostDiagnostic;

// Columns: sections at 4, field labels at 6, field values at 27.
constexpr size_t kSectionIndent = 4;
constexpr size_t kLabelIndent = 6;
constexpr size_t kLabelWidth = 21;

// Builds the text in order, one full line or more per call. Take moves the string out, so it comes
// last.
class Transcript {
 public:
  void Section(std::string_view title) {
    text_.append(kSectionIndent, ' ');
    text_ += title;
    text_ += '\n';
  }
  void Field(std::string_view label, std::string_view value) {
    text_.append(kLabelIndent, ' ');
    text_ += label;
    // The label "config" has 6 characters and gets 15 spaces, which puts the value at column 27. A
    // label of 21 or more gets one space, so that it never runs into its value:
    // "imported_resources[0]" has exactly 21, and its value starts at column 28.
    text_.append(label.size() < kLabelWidth ? kLabelWidth - label.size() : 1, ' ');
    // The same column as the first line's value: 6 + max(21, label size + 1), which is 27 for a
    // short label and 28 for one of 21 characters.
    text_ += IndentFollowingLines(value, kLabelIndent + std::max(kLabelWidth, label.size() + 1));
    text_ += '\n';
  }
  void Value(std::string_view label, bool present, const vnplugin5::DynamicValue& value,
             const std::optional<Block>& block) {
    // A missing block is passed on as null and not skipped here, so that decoding decides what to
    // report for the value.
    const Block* b = block ? &*block : nullptr;
    Field(label, decodedText(DecodeDynamicValue(present, value, b), value, b));
  }
  void Value(std::string_view label, const DecodedValue& decoded,
             const vnplugin5::DynamicValue& value, const std::optional<Block>& block) {
    // `decoded` supplies the text; the raw message is needed only for its byte counts when
    // decoding failed.
    Field(label, decodedText(decoded, value, block ? &*block : nullptr));
  }
  void Diagnostics(const plugin::convert::Diagnostics& diagnostics) {
    Field("diagnostics", DiagnosticsText(diagnostics));
  }
  std::string Take() { return std::move(text_); }

 private:
  static std::string decodedText(const DecodedValue& decoded, const vnplugin5::DynamicValue& value,
                                 const Block* block) {
    // Presence is tested first, so that a field left out of the message reads differently from one
    // that was sent with a null value or could not be decoded.
    if (!decoded.present) return "(not set)";
    if (decoded.ok()) return ValueText(*decoded.value, block);
    // The sizes show which of the two encodings the message used and how much it carried, though
    // its content stays unreadable.
    return base::Sprintf("(cannot decode: %s; %d bytes of msgpack, %d of json)", decoded.error,
                         value.msgpack().size(), value.json().size());
  }

  std::string text_;
};

std::string quoted(std::string_view text) { return base::Quote(text); }
std::string boolText(bool b) { return b ? "true" : "false"; }

std::string rawStateText(const vnplugin5::RawState& raw) {
  // The JSON is shown only when the flat map has no entries.
  if (raw.flatmap().empty())
    return raw.json().empty() ? "(empty)" : "json " + BytesText(raw.json());
  std::vector<std::pair<std::string, std::string>> entries(raw.flatmap().begin(),
                                                           raw.flatmap().end());
  // Protobuf maps iterate in no defined order; sorting by key makes two prints of the same state
  // equal.
  std::sort(entries.begin(), entries.end());
  std::string text = "flat map";
  for (const auto& [key, value] : entries) text += "\n  " + quoted(key) + " = " + quoted(value);
  return text;
}

std::string pathsText(const std::vector<values::ValuePath>& paths) {
  if (paths.empty()) return "none";
  std::string text;
  for (const auto& path : paths) {
    // The separator goes before each path but the first, so none is left at the end.
    if (!text.empty()) text += ", ";
    text += PathText(path);
  }
  return text;
}

std::string severityText(HostDiagnostic::Severity severity) {
  switch (severity) {
    case HostDiagnostic::Severity::kError:
      return "ERROR";
    case HostDiagnostic::Severity::kWarning:
      return "WARNING";
    // Any value other than the two above also ends here, so the function returns a text for
    // whatever severity was received.
    default:
      return "INVALID";
  }
}

std::string attributeText(const configs::configschema::Attribute& a) {
  std::string flags;
  // Appends a name only when its flag is set, with a comma if another came before: an attribute
  // both optional and computed gets "optional, computed".
  auto flag = [&](bool on, std::string_view name) {
    if (!on) return;
    if (!flags.empty()) flags += ", ";
    flags += name;
  };
  flag(a.Required, "required");
  flag(a.Optional, "optional");
  flag(a.Computed, "computed");
  flag(a.Sensitive, "sensitive");
  return values::FriendlyTypeName(a.Type) + (flags.empty() ? "" : "  " + flags);
}

// Writes the attributes first, then each nested block two columns deeper by calling itself.
// Alignment is worked out per block, so a long name inside a nested block does not move the
// columns outside it.
void appendBlock(std::string& text, const Block& block, size_t indent) {
  std::vector<std::pair<std::string, const configs::configschema::Attribute*>> attributes;
  size_t width = 0;
  for (const auto& [name, attribute] : block.Attributes()) {
    attributes.emplace_back(PrintableText(name), &attribute);
    // Measured on the printable form, since that is what gets written and it may differ in length
    // from the raw name.
    width = std::max(width, attributes.back().first.size());
  }
  for (const auto& [name, attribute] : attributes) {
    text.append(indent, ' ');
    text += name;
    // With the names "id" and "zone" the width is 4, so "id" is followed by 4 spaces and "zone" by
    // 2, and both types start in the same column.
    text.append(width - name.size() + 2, ' ');
    text += attributeText(*attribute) + "\n";
  }
  for (const auto& [name, nested] : block.BlockTypes()) {
    text.append(indent, ' ');
    text += base::Sprintf("block %s (%v", PrintableText(name), nested.Nesting);
    // Limits of 0 and 3 print as 0..3. When both are 0 the range is left out, and a maximum of 0
    // is never printed as a number.
    if (nested.MinItems != 0 || nested.MaxItems != 0) {
      text += base::Sprintf(
          ", %d..%s", nested.MinItems,
          nested.MaxItems == 0 ? std::string("") : base::Sprintf("%d", nested.MaxItems));
    }
    text += ")\n";
    appendBlock(text, nested.block(), indent + 2);
  }
}

// Both validation calls send a type name and a configuration and answer with diagnostics alone.
template <class Answer>
std::string validateText(const Answer& e) {
  // A template, because the two messages are unrelated types that merely share the accessors used
  // here.
  Transcript t;
  t.Section("request");
  t.Field("type_name", quoted(e.request.type_name()));
  t.Value("config", e.request.has_config(), e.request.config(), e.block);
  t.Section("answer");
  t.Diagnostics(e.diagnostics);
  return t.Take();
}

}  // namespace

std::string DiagnosticsText(const plugin::convert::Diagnostics& diagnostics) {
  if (diagnostics.empty()) return "none";
  std::string text;
  for (const HostDiagnostic& d : diagnostics) {
    // Diagnostics are separated, not terminated, by newlines. Detail and path go on lines of their
    // own, indented by two, so that each new severity stands out at the margin.
    if (!text.empty()) text += "\n";
    text += severityText(d.severity) + ": " + PrintableText(d.summary);
    if (!d.detail.empty()) text += "\n  " + PrintableText(d.detail);
    if (d.attribute) text += "\n  at " + PathText(*d.attribute);
  }
  return text;
}

std::string SchemasText(const ProviderSchemas& schemas) {
  std::string text = "provider\n";
  appendBlock(text, schemas.provider, 2);
  for (const auto& [name, schema] : schemas.resources) {
    text += base::Sprintf("resource type %s (schema version %d)\n", PrintableText(name),
                          schema.version);
    appendBlock(text, schema.block, 2);
  }
  for (const auto& [name, schema] : schemas.data_sources) {
    text +=
        base::Sprintf("data source %s (schema version %d)\n", PrintableText(name), schema.version);
    appendBlock(text, schema.block, 2);
  }
  // appendBlock and the headings end their lines themselves; the last newline is dropped because
  // Field adds one.
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

std::string ExchangeText(const GetSchemaAnswer& e) {
  Transcript t;
  t.Section("answer");
  t.Field("schemas", SchemasText(e.schemas));
  t.Diagnostics(e.diagnostics);
  return t.Take();
}

std::string ExchangeText(const PrepareProviderConfigAnswer& e) {
  Transcript t;
  t.Section("request");
  t.Value("config", e.request.has_config(), e.request.config(), e.block);
  t.Section("answer");
  t.Value("prepared_config", e.prepared_config, e.response.prepared_config(), e.block);
  t.Diagnostics(e.diagnostics);
  return t.Take();
}

std::string ExchangeText(const ValidateResourceTypeConfigAnswer& e) { return validateText(e); }

std::string ExchangeText(const ValidateDataSourceConfigAnswer& e) { return validateText(e); }

std::string ExchangeText(const UpgradeResourceStateAnswer& e) {
  Transcript t;
  t.Section("request");
  t.Field("type_name", quoted(e.request.type_name()));
  t.Field("version", base::Sprintf("%d", e.request.version()));
  // Printed as stored and not decoded, while the upgraded state below is read with the current
  // block.
  t.Field("raw_state", rawStateText(e.request.raw_state()));
  t.Section("answer");
  t.Value("upgraded_state", e.upgraded_state, e.response.upgraded_state(), e.block);
  t.Diagnostics(e.diagnostics);
  return t.Take();
}

std::string ExchangeText(const ConfigureAnswer& e) {
  Transcript t;
  t.Section("request");
  t.Field("vantor_version", quoted(e.request.vantor_version()));
  t.Value("config", e.request.has_config(), e.request.config(), e.block);
  t.Section("answer");
  t.Diagnostics(e.diagnostics);
  return t.Take();
}

std::string ExchangeText(const ReadResourceAnswer& e) {
  Transcript t;
  t.Section("request");
  t.Field("type_name", quoted(e.request.type_name()));
  t.Value("current_state", e.request.has_current_state(), e.request.current_state(), e.block);
  // The accessor has a trailing underscore because `private` is a C++ keyword; the field is called
  // private in the protocol.
  t.Field("private", BytesText(e.request.private_()));
  t.Section("answer");
  t.Value("new_state", e.new_state, e.response.new_state(), e.block);
  t.Field("private", BytesText(e.response.private_()));
  t.Diagnostics(e.diagnostics);
  return t.Take();
}

std::string ExchangeText(const PlanResourceChangeAnswer& e) {
  Transcript t;
  t.Section("request");
  t.Field("type_name", quoted(e.request.type_name()));
  t.Value("prior_state", e.request.has_prior_state(), e.request.prior_state(), e.block);
  t.Value("proposed_new_state", e.request.has_proposed_new_state(), e.request.proposed_new_state(),
          e.block);
  t.Value("config", e.request.has_config(), e.request.config(), e.block);
  t.Field("prior_private", BytesText(e.request.prior_private()));
  t.Section("answer");
  t.Value("planned_state", e.planned_state, e.response.planned_state(), e.block);
  // An empty list prints "none", so the line is there for every plan.
  t.Field("requires_replace", pathsText(e.requires_replace));
  t.Field("planned_private", BytesText(e.response.planned_private()));
  t.Field("legacy_type_system", boolText(e.response.legacy_type_system()));
  t.Diagnostics(e.diagnostics);
  return t.Take();
}

std::string ExchangeText(const ApplyResourceChangeAnswer& e) {
  Transcript t;
  t.Section("request");
  t.Field("type_name", quoted(e.request.type_name()));
  t.Value("prior_state", e.request.has_prior_state(), e.request.prior_state(), e.block);
  t.Value("planned_state", e.request.has_planned_state(), e.request.planned_state(), e.block);
  t.Value("config", e.request.has_config(), e.request.config(), e.block);
  t.Field("planned_private", BytesText(e.request.planned_private()));
  t.Section("answer");
  // Printed beside any error diagnostics, since a failed apply can still return the state in which
  // it left the instance.
  t.Value("new_state", e.new_state, e.response.new_state(), e.block);
  t.Field("private", BytesText(e.response.private_()));
  t.Field("legacy_type_system", boolText(e.response.legacy_type_system()));
  t.Diagnostics(e.diagnostics);
  return t.Take();
}

std::string ExchangeText(const ImportResourceStateAnswer& e) {
  Transcript t;
  t.Section("request");
  t.Field("type_name", quoted(e.request.type_name()));
  t.Field("id", quoted(e.request.id()));
  t.Section("answer");
  if (e.imported.empty()) t.Field("imported_resources", "none");
  for (size_t i = 0; i < e.imported.size(); ++i) {
    const ImportedResource& r = e.imported[i];
    // `e.imported` and the response's list must run in parallel, entry i of one being decoded from
    // entry i of the other. The cast is there because protobuf indexes repeated fields with int.
    const auto& raw = e.response.imported_resources(static_cast<int>(i));
    t.Field(base::Sprintf("imported_resources[%d]", i), "type_name " + quoted(r.type_name));
    // Uses the block of the imported resource's own type, not the exchange's. The two leading
    // spaces count as part of the label, so it is set in while the value stays at column 27.
    t.Value("  state", r.state, raw.state(), r.block);
    t.Field("  private", BytesText(r.private_data));
  }
  t.Diagnostics(e.diagnostics);
  return t.Take();
}

std::string ExchangeText(const ReadDataSourceAnswer& e) {
  Transcript t;
  t.Section("request");
  t.Field("type_name", quoted(e.request.type_name()));
  t.Value("config", e.request.has_config(), e.request.config(), e.block);
  t.Section("answer");
  t.Value("state", e.state, e.response.state(), e.block);
  t.Diagnostics(e.diagnostics);
  return t.Take();
}

std::string ExchangeText(const StopAnswer& e) {
  Transcript t;
  t.Section("answer");
  // Stop carries no typed values, so its error text is all there is to show.
  t.Field("Error", e.error.empty() ? "(none)" : quoted(e.error));
  return t.Take();
}

}  // namespace devhost
