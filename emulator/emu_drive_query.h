// The two small languages of Drive v2 files.list: the `q` search text (the
// part this emulator serves: "'<id>' in parents", "trashed = true|false",
// joined by "and") and the `fields` selection of a partial response
// ("a,b/c,items(d,e(f))", "*" for everything).
#pragma once

#include <map>
#include <optional>
#include <string>

#include <cJSON.h>

namespace emu {

struct CFileQuery {
  std::optional<std::string> parentId;  // "root" stays "root"; the caller maps it
  bool contradictory = false;           // two different parents: nothing matches
  std::optional<bool> trashed;
};

// False for any text outside the served grammar.
bool ParseFileQuery(const std::string& text, CFileQuery& out);

struct CFieldSelection {
  bool whole = false;  // this member and everything below it
  std::map<std::string, CFieldSelection> members;
};

// False, with the offending name in `bad`, for a selection that does not parse.
bool ParseFieldSelection(const std::string& text, CFieldSelection& out, std::string& bad);
// Removes from `json` (an object, or an array of objects) every member the
// selection does not name.
void ApplyFieldSelection(cJSON* json, const CFieldSelection& selection);

}  // namespace emu
