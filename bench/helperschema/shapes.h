// The resource shapes the benchmarks measure. A DNS record: the attributes of the Dyn provider's
// record, flagged as it declares them, with a stored state and a configuration that changes its
// value and time to live. Firewall-like rules: nested blocks of a port, a protocol and a
// computed id, many of them in one set.
#pragma once

#include <memory>
#include <string>

#include "helper/schema/resource.h"
#include "helper/schema/resource_data.h"
#include "helper/schema/schema.h"
#include "vantor/flatmap.h"
#include "vantor/resource_config.h"
#include "vantor/value.h"

namespace helper::schema::bench {

inline Schema recordAttribute(bool required, bool optional, bool computed, bool forceNew) {
  Schema s;
  s.Type = TypeString;
  s.Required = required;
  s.Optional = optional;
  s.Computed = computed;
  s.ForceNew = forceNew;
  return s;
}

inline const SchemaMap& recordSchema() {
  static const SchemaMap m = [] {
    Schema name = recordAttribute(false, true, false, true);
    // An apex record is read back with the zone as its name and configured without one.
    name.DiffSuppressFunc = [](std::string_view, std::string_view o, std::string_view n,
                               ResourceData* d) {
      return (o == d->Get("zone").string_value() && n.empty()) || o == n;
    };
    Schema value = recordAttribute(true, false, false, false);
    // CNAME, NS and MX targets compare with or without their final dot.
    value.DiffSuppressFunc = [](std::string_view, std::string_view o, std::string_view n,
                                ResourceData* d) {
      const std::string t = d->Get("type").string_value();
      if (t != "CNAME" && t != "NS" && t != "MX") return o == n;
      const auto dotted = [](std::string_view s) {
        return s.ends_with('.') ? std::string(s) : std::string(s) + ".";
      };
      return dotted(o) == dotted(n);
    };
    return SchemaMap{
        {"zone", recordAttribute(true, false, false, true)},
        {"name", name},
        {"fqdn", recordAttribute(false, false, true, false)},
        {"type", recordAttribute(true, false, false, true)},
        {"value", value},
        {"ttl", recordAttribute(false, true, true, false)},
    };
  }();
  return m;
}

inline const vantor::Flatmap& recordState() {
  static const vantor::Flatmap state{
      {"id", "123456"}, {"zone", "example.com"}, {"name", "www"}, {"fqdn", "www.example.com"},
      {"type", "A"},    {"value", "192.0.2.1"},  {"ttl", "3600"},
  };
  return state;
}

// The record with a new value and time to live.
inline vantor::ResourceConfig recordConfig() {
  vantor::ResourceConfig c;
  c.Config = {{"zone", vantor::Value::String("example.com")},
              {"name", vantor::Value::String("www")},
              {"type", vantor::Value::String("A")},
              {"value", vantor::Value::String("192.0.2.2")},
              {"ttl", vantor::Value::String("300")}};
  c.Raw = c.Config;
  return c;
}

inline std::shared_ptr<const Resource> ruleResource() {
  auto r = std::make_shared<Resource>();
  Schema port;
  port.Type = TypeInt;
  port.Required = true;
  r->Schema = {{"port", port},
               {"protocol", recordAttribute(false, true, false, false)},
               {"id", recordAttribute(false, false, true, false)}};
  return r;
}

// `n` rules, ports from `firstPort` up; with `withIds`, as a state holds them, with their
// computed ids.
inline vantor::Value objects(int n, int firstPort = 1000, bool withIds = true) {
  vantor::Value::List items;
  items.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    vantor::Value::Map rule{{"port", vantor::Value::Int(firstPort + i)},
                            {"protocol", vantor::Value::String(i % 2 ? "tcp" : "udp")}};
    if (withIds) rule.emplace("id", vantor::Value::String("rule-" + std::to_string(i)));
    items.push_back(vantor::Value::FromMap(std::move(rule)));
  }
  return vantor::Value::FromList(std::move(items));
}

}  // namespace helper::schema::bench
