// Where a downloaded or saved document is written on this machine.
//
// The path lies in the user's private temporary folder. A title is outside
// input: "/", "\", NUL and other control characters become "_", a name made
// only of dots becomes underscores, and an over-long name is shortened
// (keeping its extension) so that the file's name fits in 255 bytes together
// with a "(n)" counter. An older file of the same name is deleted and its name
// reused, unless the file is locked (another descriptor holds a flock on it,
// as the host does for every document it has open): then "(1)", "(2)", ... go
// before the extension until a name is free.
//
// The chosen file is created empty with mode 0600, never through a symbolic
// link, so the name is reserved; whoever fills it opens it with O_TRUNC and
// O_NOFOLLOW. The result is empty only when no private temporary folder can
// be made at all.
#pragma once

#include <string>
#include <string_view>

std::u16string MakeTempFilePath(std::u16string_view fileName);

// The same in a given folder (an existing, private one).
std::u16string MakeTempFilePath(std::u16string_view fileName, const std::string& folder);
