// The per-user registry: one hive file of keys and typed values.
//
// The file is JSON: {"veltrix-registry": 1, "root": KEY} where KEY is
// {"name": text, "values": [VALUE...], "keys": [KEY...]} and VALUE is
// {"name": text, "type": number, "text": text} for string data that is valid
// UTF-8, or {"name": text, "type": number, "hex": text} for any other bytes.
//
// Readers take the file as it stands: a rename replaces it whole, so a reader
// sees the old hive or the new one, never a mixture. Writers hold an
// exclusive flock on a lock file beside it (the hive's own inode changes with
// each rename, so it cannot carry the lock) while they re-read, change and
// rename. A hive that does not parse is reported as damaged and never written.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <utility>
#include <nlohmann/json.hpp>

#include "platform/whole_file.hpp"
#include "win/hive_detail.hpp"
#include "win/win.hpp"

namespace setup::win {
namespace {

using nlohmann::json;

constexpr int kDamaged = EBADMSG;
// A hive is some kilobytes; one past this is not read.
constexpr std::size_t kHiveLimit = std::size_t{64} << 20;
// Keys nest at most this deep, as on the desktop this stands in for; the
// reader refuses deeper nesting, so the writer must never make it.
constexpr size_t kMaxDepth = 512;

struct Value {
  std::string name;
  std::uint32_t type = 0;
  std::string bytes;
};

struct Node {
  std::string name;
  std::vector<Value> values;
  std::vector<Node> keys;
};

void (*g_commit_hook)() = nullptr;

// The batch open on this thread: its lock is held and its hive is the one
// every read and change of the thread sees, until it is written once.
struct Batch {
  std::optional<Node> hive;  // loaded on first use
  std::unique_ptr<RunLock> lock;
  bool changed = false;
};
thread_local Batch* t_batch = nullptr;

std::vector<std::string> split_subkey(std::string_view subkey) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= subkey.size()) {
    size_t end = subkey.find('\\', start);
    if (end == std::string_view::npos) end = subkey.size();
    if (end > start) parts.emplace_back(subkey.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

Node* find_child(Node& node, std::string_view name) {
  for (auto& k : node.keys)
    if (names_equal(k.name, name)) return &k;
  return nullptr;
}

Node* find_key(Node& root, std::string_view subkey) {
  Node* n = &root;
  for (const auto& part : split_subkey(subkey)) {
    n = find_child(*n, part);
    if (n == nullptr) return nullptr;
  }
  return n;
}

Value* find_value(Node& node, std::string_view name) {
  for (auto& v : node.values)
    if (names_equal(v.name, name)) return &v;
  return nullptr;
}

bool valid_utf8(std::string_view s) { return utf8_text(s) == s; }

std::string to_hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = nib(hex[i]), lo = nib(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

json node_to_json(const Node& n) {
  json values = json::array();
  for (const auto& v : n.values) {
    json jv = {{"name", v.name}, {"type", v.type}};
    bool as_text = (v.type == kRegSz || v.type == kRegExpandSz) && valid_utf8(v.bytes);
    if (as_text)
      jv["text"] = v.bytes;
    else
      jv["hex"] = to_hex(v.bytes);
    values.push_back(std::move(jv));
  }
  json keys = json::array();
  for (const auto& k : n.keys) keys.push_back(node_to_json(k));
  return {{"name", n.name}, {"values", std::move(values)}, {"keys", std::move(keys)}};
}

bool node_from_json(const json& j, Node& n, size_t depth) {
  if (depth > kMaxDepth || !j.is_object()) return false;
  auto name = j.find("name");
  auto values = j.find("values");
  auto keys = j.find("keys");
  if (name == j.end() || !name->is_string() || values == j.end() || !values->is_array() || keys == j.end() ||
      !keys->is_array())
    return false;
  n.name = name->get<std::string>();
  for (const auto& jv : *values) {
    if (!jv.is_object()) return false;
    auto vn = jv.find("name");
    auto vt = jv.find("type");
    if (vn == jv.end() || !vn->is_string() || vt == jv.end() || !vt->is_number_unsigned()) return false;
    Value v;
    v.name = vn->get<std::string>();
    v.type = vt->get<std::uint32_t>();
    if (auto t = jv.find("text"); t != jv.end() && t->is_string()) {
      v.bytes = t->get<std::string>();
    } else if (auto h = jv.find("hex"); h != jv.end() && h->is_string()) {
      auto bytes = from_hex(h->get<std::string>());
      if (!bytes) return false;
      v.bytes = std::move(*bytes);
    } else {
      return false;
    }
    n.values.push_back(std::move(v));
  }
  for (const auto& jk : *keys) {
    Node child;
    if (!node_from_json(jk, child, depth + 1)) return false;
    n.keys.push_back(std::move(child));
  }
  return true;
}

// The hive as it stands on disk: an empty one when the file does not exist yet.
Result<Node, int> load_hive_file() {
  auto text = read_file(hive_path(), kHiveLimit);
  if (!text) {
    if (text.error() == ENOENT) return Node{};
    return Err{text.error()};
  }
  try {
    json j = json::parse(text.value(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Err{kDamaged};
    auto version = j.find("veltrix-registry");
    auto root = j.find("root");
    if (version == j.end() || *version != 1 || root == j.end()) return Err{kDamaged};
    Node n;
    if (!node_from_json(*root, n, 0)) return Err{kDamaged};
    return n;
  } catch (const std::exception&) {
    return Err{kDamaged};
  }
}


// The hive as this thread sees it: its batch's copy, else the file.
Result<Node, int> load_hive() {
  if (t_batch != nullptr && t_batch->hive) return *t_batch->hive;
  return load_hive_file();
}

// Writes `hive` over the hive file: a temporary file renamed over it. The
// caller holds the lock.
Result<void, int> write_hive(const Node& hive) {
  if (!is_full_path(hive_path())) return Err{ENOENT};
  std::string text;
  try {
    json j = {{"veltrix-registry", 1}, {"root", node_to_json(hive)}};
    text = j.dump(1, '\t', false, json::error_handler_t::replace);
    text += '\n';
  } catch (const std::exception&) {
    return Err{ENOMEM};
  }
  if (g_commit_hook != nullptr) g_commit_hook();
  return write_file(hive_path(), text, 0600);
}

// Runs `change` on the current hive and writes the result when it says
// something changed: under the lock, at once; in a batch, into its copy.
Result<void, int> change_hive(const std::function<Result<bool, int>(Node&)>& change) {
  if (t_batch != nullptr) {
    if (!t_batch->hive) {
      auto hive = load_hive_file();
      if (!hive) return Err{hive.error()};
      t_batch->hive = std::move(hive.value());
    }
    Node copy = *t_batch->hive;
    auto changed = change(copy);
    if (!changed) return Err{changed.error()};
    if (!changed.value()) return {};
    t_batch->hive = std::move(copy);
    t_batch->changed = true;
    return {};
  }
  RunLock lock;
  auto hive = load_hive_file();
  if (!hive) return Err{hive.error()};
  auto changed = change(hive.value());
  if (!changed) return Err{changed.error()};
  if (!changed.value()) return {};
  return write_hive(hive.value());
}

}  // namespace

RegistryBatch::RegistryBatch() {
  if (t_batch != nullptr) return;  // nested: the outer batch writes
  auto* batch = new Batch;
  batch->lock = std::make_unique<RunLock>();
  t_batch = batch;
  own_ = true;
}

Result<void, int> RegistryBatch::commit() {
  if (!own_ || t_batch == nullptr) return {};
  Batch* batch = t_batch;
  t_batch = nullptr;
  own_ = false;
  Result<void, int> result;
  if (batch->changed && batch->hive) {
    if (auto w = write_hive(*batch->hive); !w)
      result = Err{w.error()};
  }
  delete batch;  // releases the lock
  return result;
}

RegistryBatch::~RegistryBatch() {
  // Not committed: a run that failed before its end registers nothing of
  // what it did.
  if (!own_ || t_batch == nullptr) return;
  delete t_batch;  // releases the lock
  t_batch = nullptr;
}

bool hive_damaged() { return hive_read_error() == kDamaged; }

std::optional<int> hive_read_error() {
  auto hive = load_hive();
  if (hive) return std::nullopt;
  return hive.error();
}

namespace detail {
void set_hive_commit_hook(void (*hook)()) { g_commit_hook = hook; }
}  // namespace detail

fs::path hive_path() {
  fs::path state;
  if (auto v = env_var("XDG_STATE_HOME"); v && !v->empty() && is_full_path(*v)) {
    state = normal_full_path(*v);
  } else if (auto home = env_var("HOME"); home && !home->empty()) {
    state = normal_full_path(*home) / ".local" / "state";
  } else {
    return {};  // no home: no registry (the engines refuse to run first)
  }
  return state / "Veltrix" / "registry.json";
}

fs::path hive_lock_path() {
  fs::path p = hive_path();
  p.replace_extension(".lock");
  return p;
}


std::optional<Key> open_user_key(std::string_view subkey) {
  auto hive = load_hive();
  if (!hive || find_key(hive.value(), subkey) == nullptr) return std::nullopt;
  return Key(std::string(subkey));
}

Result<Key, int> create_user_key(std::string_view subkey) {
  if (split_subkey(subkey).size() > kMaxDepth) return Err{EINVAL};
  auto r = change_hive([&](Node& root) -> Result<bool, int> {
    Node* n = &root;
    bool changed = false;
    for (const auto& part : split_subkey(subkey)) {
      Node* child = find_child(*n, part);
      if (child == nullptr) {
        n->keys.push_back(Node{part, {}, {}});
        child = &n->keys.back();
        changed = true;
      }
      n = child;
    }
    return changed;
  });
  if (!r) return Err{r.error()};
  return Key(std::string(subkey));
}

void close_key(Key& key) { key.close(); }

Result<std::optional<RawValue>, int> query_raw_value(const Key& key, std::string_view name) {
  if (!key.is_open()) return Err{EBADF};
  auto hive = load_hive();
  if (!hive) return Err{hive.error()};
  Node* n = find_key(hive.value(), key.subkey());
  if (n == nullptr) return Err{ENOENT};
  Value* v = find_value(*n, name);
  if (v == nullptr) return std::optional<RawValue>{};
  return std::optional<RawValue>{RawValue{v->type, v->bytes}};
}

std::optional<StringValue> query_string_value(const Key& key, std::string_view name) {
  auto raw = query_raw_value(key, name);
  if (!raw || !raw.value()) return std::nullopt;
  const RawValue& v = *raw.value();
  if (v.type != kRegSz && v.type != kRegExpandSz) return std::nullopt;
  std::string_view bytes = v.bytes;
  bytes = bytes.substr(0, bytes.find('\0'));
  // Byte-exact or not at all: a lossy copy of a path would name another one.
  if (utf8_text(bytes) != bytes) return std::nullopt;
  return StringValue{std::string(bytes), v.type};
}

Result<void, int> set_raw_value(const Key& key, std::string_view name, std::uint32_t type, std::string_view bytes) {
  if (!key.is_open()) return Err{EBADF};
  auto r = change_hive([&](Node& root) -> Result<bool, int> {
    Node* n = find_key(root, key.subkey());
    if (n == nullptr) return Err{ENOENT};
    if (Value* v = find_value(*n, name)) {
      v->type = type;
      v->bytes = std::string(bytes);
    } else {
      n->values.push_back(Value{std::string(name), type, std::string(bytes)});
    }
    return true;
  });
  return r;
}

Result<void, int> set_string_value(const Key& key, std::string_view name, std::string_view text, std::uint32_t type) {
  return set_raw_value(key, name, type, text);
}

Result<void, int> set_sz_value(const Key& key, std::string_view name, std::string_view text) {
  return set_string_value(key, name, text, kRegSz);
}

Result<void, int> set_dword_value(const Key& key, std::string_view name, std::uint32_t value) {
  char b[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
               static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
  return set_raw_value(key, name, kRegDword, std::string_view(b, 4));
}

Result<void, int> delete_value(const Key& key, std::string_view name) {
  if (!key.is_open()) return Err{EBADF};
  auto r = change_hive([&](Node& root) -> Result<bool, int> {
    Node* n = find_key(root, key.subkey());
    if (n == nullptr) return false;
    for (auto it = n->values.begin(); it != n->values.end(); ++it) {
      if (names_equal(it->name, name)) {
        n->values.erase(it);
        return true;
      }
    }
    return false;
  });
  return r;
}

namespace {

// Removes the key at `subkey` when `only_if_empty` is false or it is empty.
Result<void, int> remove_key(std::string_view subkey, bool only_if_empty) {
  auto parts = split_subkey(subkey);
  if (parts.empty()) return Err{EINVAL};  // the root itself is never deleted
  return change_hive([&](Node& root) -> Result<bool, int> {
    Node* parent = &root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      parent = find_child(*parent, parts[i]);
      if (parent == nullptr) return false;
    }
    for (auto it = parent->keys.begin(); it != parent->keys.end(); ++it) {
      if (!names_equal(it->name, parts.back())) continue;
      if (only_if_empty && (!it->values.empty() || !it->keys.empty())) return false;
      parent->keys.erase(it);
      return true;
    }
    return false;
  });
}

}  // namespace

Result<void, int> delete_key_tree(std::string_view subkey) {
  return remove_key(subkey, false);
}

void delete_key_if_empty(std::string_view subkey) { (void)remove_key(subkey, true); }

namespace {

// Removes the keys below `node` that hold nothing, deepest first; true
// when any went.
bool prune(Node& node) {
  bool changed = false;
  for (auto it = node.keys.begin(); it != node.keys.end();) {
    changed = prune(*it) || changed;
    if (it->keys.empty() && it->values.empty()) {
      it = node.keys.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  return changed;
}

}  // namespace

Result<void, int> prune_empty_keys() {
  return change_hive([](Node& root) -> Result<bool, int> { return prune(root); });
}

Result<void, int> forget_empty_hive(bool empty_keys_too) {
  RunLock lock;
  // Our own file, never a link (whatever it leads to) or anything else.
  if (path_kind(hive_path()) != Kind::File) return {};
  auto hive = load_hive_file();
  if (!hive) return {};  // a damaged hive is never removed
  // Keys that hold nothing count for nothing at the end of a removal (one
  // that could not write their pruning still leaves nothing in them).
  if (empty_keys_too) (void)prune(hive.value());
  if (!hive.value().keys.empty() || !hive.value().values.empty()) return {};
  if (auto r = remove_file(hive_path()); !r && !is_not_found(r.error())) return r;
  return {};
}

}  // namespace setup::win
