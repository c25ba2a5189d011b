/*
 * Turns the text of a registry script into a tree of roots, keys and values, then walks that tree
 * to write the entries to a registry or take them out again. Lexer cuts the text into tokens and
 * fills in the replacements, and Parser builds the tree by recursive descent, throwing ErrorX at
 * the first mistake. ApplyRegScript needs the finished tree, so malformed text fails before any
 * registry call. Register works from parent to child and stops at the first failure; Unregister
 * works from child to parent and carries on past failures.
 */
#include "plugin/reg_script.h"

#include <cstddef>

#include "core/base/error.h"

namespace kor {

namespace {

// Bounds the recursion of Key, and so also that of Register and Unregister, which descend the same
// tree. A key directly under a root has depth 1, so 32 levels pass and the 33rd fails.
constexpr int kMaxDepth = 32;

// Changes ASCII letters only and ignores the locale; other bytes come back as they are.
char Lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Being noreturn, it lets functions such as CanonicalRoot end in a failure without returning a
// value.
[[noreturn]] void Fail(const char* what) { throw ErrorX("Registration", what, false); }

struct Token {
  enum class Kind { kEnd, kOpen, kClose, kEquals, kWord };
  Kind kind = Kind::kEnd;
  // Set for text in single quotes, so that a quoted 'Delete' or 'val' is read as a name and not as
  // a keyword.
  bool quoted = false;
  std::string text;  // a word after replacement
};

// Holds a view of the script and a reference to the replacements, so both must outlive it. Token
// texts are copies.
class Lexer {
 public:
  Lexer(std::string_view text, const std::map<std::string, std::string>& replacements)
      : text_(text), replacements_(replacements) {}

  Token Next() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    Token token;
    if (pos_ >= text_.size()) return token;
    char c = text_[pos_];
    // White space after the brace decides: "{ val" opens a block, while "{val" starts a braced
    // word that must reach its "}" before any space.
    if (c == '{' && pos_ + 1 < text_.size() && !IsSpace(text_[pos_ + 1]) && text_[pos_ + 1] != '{' &&
        text_[pos_ + 1] != '}') {
      // A bare class id, "{...}", is one word: block braces stand apart.
      size_t end = text_.find('}', pos_);
      if (end == std::string_view::npos) Fail("Unterminated braced name");
      for (size_t i = pos_; i < end; ++i) {
        if (IsSpace(text_[i])) Fail("Unterminated braced name");
      }
      token.kind = Token::Kind::kWord;
      token.text = Replace(std::string(text_.substr(pos_, end + 1 - pos_)));
      pos_ = end + 1;
      return token;
    }
    if (c == '{' || c == '}' || c == '=') {
      ++pos_;
      token.kind = c == '{' ? Token::Kind::kOpen : c == '}' ? Token::Kind::kClose : Token::Kind::kEquals;
      return token;
    }
    token.kind = Token::Kind::kWord;
    std::string raw;
    if (c == '\'') {
      token.quoted = true;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) Fail("Unterminated quoted text");
        char q = text_[pos_++];
        if (q == '\'') {
          // A doubled quote stands for one quote inside the text: 'it''s' gives it's.
          if (pos_ < text_.size() && text_[pos_] == '\'') {
            raw += '\'';
            ++pos_;
            continue;
          }
          break;
        }
        raw += q;
      }
    } else {
      while (pos_ < text_.size()) {
        char w = text_[pos_];
        // A bare word ends at structure characters even without a space, so "a=b" gives three
        // tokens.
        if (IsSpace(w) || w == '{' || w == '}' || w == '=' || w == '\'') break;
        raw += w;
        ++pos_;
      }
    }
    token.text = Replace(raw);
    return token;
  }

 private:
  // Runs on a word already cut out, so spaces, quotes or braces in a replacement stay inside that
  // word and can't change the script's structure. Inserted text is not scanned again. "%%" gives a
  // single percent sign, and names match ignoring case.
  std::string Replace(const std::string& raw) const {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '%') {
        out += raw[i];
        continue;
      }
      size_t end = raw.find('%', i + 1);
      if (end == std::string::npos) Fail("Unterminated replacement");
      std::string_view name(raw.data() + i + 1, end - i - 1);
      if (name.empty()) {
        out += '%';
      } else {
        bool found = false;
        for (const auto& entry : replacements_) {
          if (SameNoCase(entry.first, name)) {
            out += entry.second;
            found = true;
            break;
          }
        }
        if (!found) Fail("Unknown replacement");
      }
      // Resumes at the closing percent sign, which the loop's increment then steps over.
      i = end;
    }
    return out;
  }

  std::string_view text_;
  const std::map<std::string, std::string>& replacements_;
  size_t pos_ = 0;
};

int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

uint32_t ParseDword(const std::string& text) {
  if (text.empty()) Fail("Bad number");
  uint64_t n = 0;
  size_t i = 0;
  // A lone "0x" is too short to count as hex, so it is read as decimal and fails at the "x".
  // "0x1F" gives 1, then 1 * 16 + 15 = 31.
  bool hex = text.size() > 2 && text[0] == '0' && Lower(text[1]) == 'x';
  if (hex) i = 2;
  for (; i < text.size(); ++i) {
    int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) Fail("Bad number");
    n = n * (hex ? 16 : 10) + uint64_t(digit);
    // Checked after each digit, so the 64-bit n can't wrap however long the text is.
    if (n > 0xFFFFFFFFu) Fail("Bad number");
  }
  return uint32_t(n);
}

// Two digits make one byte, high half first: "0aFF" gives 10 and 255. Empty text gives no bytes.
std::vector<uint8_t> ParseHexBytes(const std::string& text) {
  if (text.size() % 2 != 0) Fail("Bad hex text");
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HexDigit(text[i]);
    int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) Fail("Bad hex text");
    bytes.push_back(uint8_t(high << 4 | low));
  }
  return bytes;
}

// Looks one token ahead: current_ is the next token not yet used, and each method leaves it just
// past what it has read.
class Parser {
 public:
  Parser(std::string_view text, const std::map<std::string, std::string>& replacements)
      : lexer_(text, replacements) {
    Advance();
  }

  std::vector<RegScriptRoot> Script() {
    std::vector<RegScriptRoot> roots;
    while (current_.kind != Token::Kind::kEnd) {
      if (current_.kind != Token::Kind::kWord) Fail("Root key expected");
      RegScriptRoot root;
      root.root = CanonicalRoot(current_.text);
      Advance();
      Expect(Token::Kind::kOpen, "{ expected after the root");
      while (current_.kind != Token::Kind::kClose) root.keys.push_back(Key(1));
      Advance();
      roots.push_back(std::move(root));
    }
    return roots;
  }

 private:
  // Accepts the short or long name in any case and returns the long one, so the registry target
  // sees a single spelling.
  static std::string CanonicalRoot(const std::string& word) {
    static const char* const kRoots[][2] = {
        {"HKCR", "HKEY_CLASSES_ROOT"}, {"HKCU", "HKEY_CURRENT_USER"}, {"HKLM", "HKEY_LOCAL_MACHINE"},
        {"HKU", "HKEY_USERS"},         {"HKCC", "HKEY_CURRENT_CONFIG"},
    };
    for (const auto& root : kRoots) {
      if (SameNoCase(word, root[0]) || SameNoCase(word, root[1])) return root[1];
    }
    Fail("Unknown root key");
  }

  void Advance() { current_ = lexer_.Next(); }

  void Expect(Token::Kind kind, const char* what) {
    if (current_.kind != kind) Fail(what);
    Advance();
  }

  bool IsKeyword(const char* word) const {
    return current_.kind == Token::Kind::kWord && !current_.quoted && SameNoCase(current_.text, word);
  }

  std::string Word(const char* what) {
    if (current_.kind != Token::Kind::kWord) Fail(what);
    std::string text = std::move(current_.text);
    Advance();
    return text;
  }

  // "= type word", the equals sign already seen.
  RegScriptValue Value() {
    RegScriptValue value;
    if (current_.kind != Token::Kind::kWord || current_.quoted || current_.text.size() != 1) Fail("Value type expected");
    char type = Lower(current_.text[0]);
    Advance();
    // Read before the type letter is judged, so a missing value is reported ahead of an unknown
    // type.
    std::string text = Word("Value expected");
    switch (type) {
      case 's':
        value.kind = RegScriptValue::Kind::kString;
        value.text = std::move(text);
        break;
      case 'd':
        value.kind = RegScriptValue::Kind::kDword;
        value.number = ParseDword(text);
        break;
      case 'b':
        value.kind = RegScriptValue::Kind::kBinary;
        value.bytes = ParseHexBytes(text);
        break;
      default:
        Fail("Unknown value type");
    }
    return value;
  }

  // Reads an optional removal keyword, the name, an optional default value and an optional block,
  // in that order. A key without a block is complete as it stands.
  RegScriptKey Key(int depth) {
    if (depth > kMaxDepth) Fail("Keys nested too deep");
    RegScriptKey key;
    if (IsKeyword("NoRemove")) {
      key.removal = RegScriptKey::Removal::kNoRemove;
      Advance();
    } else if (IsKeyword("ForceRemove")) {
      key.removal = RegScriptKey::Removal::kForceRemove;
      Advance();
    } else if (IsKeyword("Delete")) {
      key.removal = RegScriptKey::Removal::kDelete;
      Advance();
    }
    key.name = Word("Key name expected");
    // Quotes or a replacement can yield an empty word. At the top level it would make the path
    // empty, naming the root itself.
    if (key.name.empty()) Fail("Empty key name");
    if (current_.kind == Token::Kind::kEquals) {
      Advance();
      key.has_default = true;
      key.default_value = Value();
    }
    if (current_.kind == Token::Kind::kOpen) {
      Advance();
      while (current_.kind != Token::Kind::kClose) {
        if (current_.kind == Token::Kind::kEnd) Fail("} expected");
        // Only the unquoted word starts a value; a subkey called val has to be quoted.
        if (IsKeyword("val")) {
          Advance();
          std::string name = Word("Value name expected");
          Expect(Token::Kind::kEquals, "= expected after the value name");
          RegScriptValue value = Value();
          value.name = std::move(name);
          key.values.push_back(std::move(value));
        } else {
          key.keys.push_back(Key(depth + 1));
        }
      }
      Advance();
    }
    return key;
  }

  Lexer lexer_;
  Token current_;
};

std::string Join(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "\\" + name;
}

// Creates a key before its values and children. A failure returns at once and leaves what was
// already written. For a Delete key only the tree's removal happens, and its values and children
// are ignored.
bool Register(const std::string& root, const std::string& parent, const RegScriptKey& key, RegistryTarget& registry) {
  std::string path = Join(parent, key.name);
  if (key.removal == RegScriptKey::Removal::kDelete) return registry.DeleteTree(root, path);
  if (key.removal == RegScriptKey::Removal::kForceRemove && !registry.DeleteTree(root, path)) return false;
  if (!registry.CreateKey(root, path)) return false;
  if (key.has_default && !registry.SetValue(root, path, key.default_value)) return false;
  for (const auto& value : key.values) {
    if (!registry.SetValue(root, path, value)) return false;
  }
  for (const auto& child : key.keys) {
    if (!Register(root, path, child, registry)) return false;
  }
  return true;
}

bool Unregister(const std::string& root, const std::string& parent, const RegScriptKey& key,
                RegistryTarget& registry) {
  std::string path = Join(parent, key.name);
  switch (key.removal) {
    // Registering such a key wrote nothing, so there is nothing to take back.
    case RegScriptKey::Removal::kDelete:
      return true;
    case RegScriptKey::Removal::kForceRemove:
      return registry.DeleteTree(root, path);
    case RegScriptKey::Removal::kKeep:
    case RegScriptKey::Removal::kNoRemove:
      break;
  }
  if (!registry.KeyExists(root, path)) return true;
  bool ok = true;
  // The call stands before "&& ok" so that an earlier failure doesn't short-circuit it away; the
  // same holds for the calls below.
  for (const auto& child : key.keys) ok = Unregister(root, path, child, registry) && ok;
  for (const auto& value : key.values) ok = registry.DeleteValue(root, path, value.name) && ok;
  // Asked after the children have gone, so only subkeys that remain count. A NoRemove child stays
  // and thereby keeps its parent too.
  if (key.removal == RegScriptKey::Removal::kKeep && !registry.HasSubkeys(root, path)) {
    ok = registry.DeleteTree(root, path) && ok;
  }
  return ok;
}

}  // namespace

std::vector<RegScriptRoot> ParseRegScript(std::string_view text,
                                          const std::map<std::string, std::string>& replacements) {
  return Parser(text, replacements).Script();
}

// Registering stops at the first key that fails, while unregistering tries every key and returns
// false if one failed. An empty script succeeds.
bool ApplyRegScript(const std::vector<RegScriptRoot>& script, RegistryTarget& registry, bool do_register) {
  bool ok = true;
  for (const auto& root : script) {
    for (const auto& key : root.keys) {
      if (do_register) {
        if (!Register(root.root, "", key, registry)) return false;
      } else {
        ok = Unregister(root.root, "", key, registry) && ok;
      }
    }
  }
  return ok;
}

}  // namespace kor
