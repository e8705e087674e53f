/*
 * Turns a file search expression and a field list into structures, and uses the second to prune a
 * cJSON tree in place. Query text is first split into tokens, then matched term by term; field
 * lists are parsed directly from characters by recursive descent into a tree of selections. Both
 * public parsers build a local result and copy it out only on success, so a failed parse leaves
 * the caller's out untouched. Pruning then walks the JSON and the selection tree together.
 */
#include "emu_drive_query.h"

#include <strings.h>

#include <cctype>
#include <vector>

namespace emu {
namespace {

struct CToken {
  enum Kind { word, text, op } kind;
  std::string value;
};

// Splits q into words, quoted texts ('...' with \' and \\ escapes) and the
// operators = and !=. False on an unterminated text or a stray character.
bool Tokenize(const std::string& q, std::vector<CToken>& out) {
  size_t i = 0;
  while (i < q.size()) {
    unsigned char c = static_cast<unsigned char>(q[i]);
    if (isspace(c)) {
      ++i;
    } else if (c == '\'') {
      std::string value;
      for (++i;; ++i) {
        if (i >= q.size()) return false;
        // A backslash before any other character is kept as is, so 'a\'b' yields a'b while 'a\n'
        // keeps both the backslash and the n.
        if (q[i] == '\\' && i + 1 < q.size() && (q[i + 1] == '\'' || q[i + 1] == '\\')) {
          value += q[++i];
        } else if (q[i] == '\'') {
          ++i;
          break;
        } else {
          value += q[i];
        }
      }
      out.push_back({CToken::text, value});
    } else if (c == '=') {
      out.push_back({CToken::op, "="});
      ++i;
    } else if (c == '!' && i + 1 < q.size() && q[i + 1] == '=') {
      out.push_back({CToken::op, "!="});
      i += 2;
    } else if (isalnum(c) || c == '_') {
      size_t start = i;
      while (i < q.size() && (isalnum(static_cast<unsigned char>(q[i])) || q[i] == '_')) ++i;
      out.push_back({CToken::word, q.substr(start, i - start)});
    } else {
      return false;
    }
  }
  return true;
}

// Checking the kind keeps a quoted 'and' from acting as a keyword; keywords match in any letter
// case.
bool IsWord(const CToken& t, const char* word) {
  return t.kind == CToken::word && strcasecmp(t.value.c_str(), word) == 0;
}

bool IsNameChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '*'; }

// list := item (',' item)* ; item := name ('/' name)* ['(' list ')']
bool ParseList(const std::string& s, size_t& i, CFieldSelection& into, std::string& bad, int depth) {
  // Bounds the recursion: only parentheses add depth, slashes do not, so 16 nested groups parse
  // and a 17th fails.
  if (depth > 16) return bad = s, false;
  for (;;) {
    CFieldSelection* node = &into;
    for (;;) {
      size_t start = i;
      while (i < s.size() && IsNameChar(s[i])) ++i;
      std::string name = s.substr(start, i - start);
      if (name.empty() || (name.find('*') != std::string::npos && name != "*")) {
        bad = name.empty() ? s.substr(start) : name;
        return false;
      }
      // Repeated names share one node, so a(b),a(c) selects both b and c under a.
      node = &node->members[name];
      if (i < s.size() && s[i] == '/') {
        ++i;
        continue;
      }
      break;
    }
    if (i < s.size() && s[i] == '(') {
      ++i;
      if (!ParseList(s, i, *node, bad, depth + 1)) return false;
      if (i >= s.size() || s[i] != ')') return bad = s, false;
      ++i;
    } else {
      // Only the last name of a path is marked whole: a/b marks b, leaving a as a filter.
      node->whole = true;
    }
    if (i < s.size() && s[i] == ',') {
      ++i;
      continue;
    }
    // Stops at the first character it can't use; the caller must check that it is the closing
    // parenthesis or the end of the text.
    return true;
  }
}

}  // namespace

bool ParseFileQuery(const std::string& text, CFileQuery& out) {
  std::vector<CToken> t;
  if (!Tokenize(text, t) || t.empty()) return false;
  CFileQuery q;
  size_t i = 0;
  for (;;) {
    if (i + 2 < t.size() && t[i].kind == CToken::text && IsWord(t[i + 1], "in") && IsWord(t[i + 2], "parents")) {
      // Differing parents still parse; the flag records the conflict and the last value is kept.
      if (q.parentId && *q.parentId != t[i].value) q.contradictory = true;
      q.parentId = t[i].value;
      i += 3;
    } else if (i + 2 < t.size() && IsWord(t[i], "trashed") && t[i + 1].kind == CToken::op &&
               (IsWord(t[i + 2], "true") || IsWord(t[i + 2], "false"))) {
      // The operator flips the literal: trashed != false compares false with false and gives true.
      bool value = IsWord(t[i + 2], "true") == (t[i + 1].value == "=");
      if (q.trashed && *q.trashed != value) q.contradictory = true;
      q.trashed = value;
      i += 3;
    } else {
      return false;
    }
    if (i == t.size()) break;
    // The increment steps past "and" to the next term, and a trailing "and" is rejected.
    if (!IsWord(t[i], "and") || ++i == t.size()) return false;
  }
  out = q;
  return true;
}

bool ParseFieldSelection(const std::string& text, CFieldSelection& out, std::string& bad) {
  CFieldSelection selection;
  size_t i = 0;
  if (!ParseList(text, i, selection, bad, 0)) return false;
  if (i != text.size()) {
    bad = text.substr(i);
    return false;
  }
  out = selection;
  return true;
}

void ApplyFieldSelection(cJSON* json, const CFieldSelection& selection) {
  if (!json || selection.whole) return;
  if (cJSON_IsArray(json)) {
    cJSON* element = nullptr;
    // Arrays are transparent: the same selection applies to every element.
    cJSON_ArrayForEach(element, json) ApplyFieldSelection(element, selection);
    return;
  }
  // Scalars stay even when the selection names members below them.
  if (!cJSON_IsObject(json)) return;
  auto star = selection.members.find("*");
  cJSON* member = json->child;
  while (member) {
    // Read the successor first, because the member may be deleted below.
    cJSON* next = member->next;
    auto found = selection.members.find(member->string ? member->string : "");
    // An exact name takes precedence over the star entry; the two are not merged.
    if (found != selection.members.end())
      ApplyFieldSelection(member, found->second);
    else if (star != selection.members.end())
      ApplyFieldSelection(member, star->second);
    else
      cJSON_Delete(cJSON_DetachItemViaPointer(json, member));
    member = next;
  }
}

}  // namespace emu
