// A report the command prints either as text for people or as one JSON object for tools
// (inspect, --list --json, --json on export calls). Every text in it is UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "unicode/json.h"

namespace dravik::cli {

// A report value: nothing (unknown or absent), a flag, a number, a text or a nested list.
struct Node;
using Fields = std::vector<std::pair<std::string, Node>>;
using Items = std::vector<Node>;
struct Node {
  std::variant<std::monostate, bool, std::int64_t, std::string, Fields, Items> value;
  Node() = default;
  Node(bool b) : value(b) {}  // NOLINT(google-explicit-constructor)
  Node(int n) : value(static_cast<std::int64_t>(n)) {}  // NOLINT
  Node(std::int64_t n) : value(n) {}  // NOLINT
  Node(std::uint64_t n) : value(static_cast<std::int64_t>(n)) {}  // NOLINT
  Node(std::string s) : value(std::move(s)) {}  // NOLINT
  Node(const char* s) : value(std::string(s)) {}  // NOLINT
  Node(Fields f) : value(std::move(f)) {}  // NOLINT
  Node(Items i) : value(std::move(i)) {}  // NOLINT
};

using unicode::JsonString;
// The node as compact JSON text.
std::string Json(const Node& node);
// The node as indented "name: value" lines on standard output.
void PrintText(const Fields& report);

// The JSON text as a node (an object's fields in their order); nothing when it is not JSON.
// Numbers that are not integers are kept as their text.
std::optional<Node> ParseJson(std::string_view text);

// The field `key` of an object node; nullptr when `node` is no object or lacks it.
const Node* Field(const Node& node, std::string_view key);
const Node* Field(const Fields& fields, std::string_view key);

// Bytes from firmware or a file, as text: UTF-8 when they are well-formed UTF-8, else each byte
// as the Windows-1252 character it is.
std::string BytesAsText(std::string_view bytes);

}  // namespace dravik::cli
