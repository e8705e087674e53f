// Where a downloaded or saved document is written on this machine.
//
// The path lies in the user's private temporary folder. A title is outside
// input: "/", "\", NUL and other control characters become "_", a name made
// only of dots becomes underscores, and an over-long name is shortened
// (keeping its extension) so that the file's name fits in 255 bytes together
// with a "(n)" counter. A name that anything already has (a file, a folder,
// a link) is never taken over: whatever lies there may be a copy with bytes
// that exist nowhere else, so "(1)", "(2)", ... go before the extension
// until a name is free.
//
// The chosen file is created empty with mode 0600, never through a symbolic
// link, so the name is reserved; whoever fills it opens it with O_TRUNC and
// O_NOFOLLOW. The result is empty only when no private temporary folder can
// be made at all.
//
// Several hosts of one user share the folder. A reservation therefore holds
// a shared lock on its file from the moment the name exists (the file is
// made and locked under a private name, then linked to the chosen one) until
// it is released, and the host can still take its own shared lock when it
// opens the document.
#pragma once

#include <string>
#include <string_view>

class CTempFileReservation {
 public:
  CTempFileReservation() = default;
  CTempFileReservation(std::u16string path, int lockFd) : path_(std::move(path)), lockFd_(lockFd) {}
  ~CTempFileReservation() { Release(); }
  CTempFileReservation(CTempFileReservation&& other) noexcept;
  CTempFileReservation& operator=(CTempFileReservation&& other) noexcept;
  CTempFileReservation(const CTempFileReservation&) = delete;
  CTempFileReservation& operator=(const CTempFileReservation&) = delete;

  const std::u16string& Path() const { return path_; }
  // Drops the lock (once whoever uses the file holds a lock of its own).
  void Release();

 private:
  std::u16string path_;
  int lockFd_ = -1;
};

// Reserves the file for a document named `fileName` and keeps it locked.
CTempFileReservation ReserveTempFile(std::u16string_view fileName);
CTempFileReservation ReserveTempFile(std::u16string_view fileName, const std::string& folder);

// The same, the lock dropped at once: for a file that is filled and used
// before anyone else could want its name.
std::u16string MakeTempFilePath(std::u16string_view fileName);

// The same in a given folder (an existing, private one).
std::u16string MakeTempFilePath(std::u16string_view fileName, const std::string& folder);
