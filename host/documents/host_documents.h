// The documents the host has open: real PDF files read and written with
// qpdf. While a document is open the host holds a shared advisory lock
// (flock) on its file, so another program, or the plug-in's temporary-copy
// naming, can tell that the file is in use.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QPDF;

struct HostDocument {
  std::string path;  // UTF-8
  std::unique_ptr<QPDF> pdf;
  int lockFd = -1;
  bool modified = false;
  int pages = 0;
  ~HostDocument();
};

class CHostDocuments {
 public:
  // Opens the PDF file at `path`; null (with the reason) when it is not one
  // or cannot be read. The document becomes the active one.
  HostDocument* Open(const std::string& path, std::string& why);
  // Writes the document back to its file: a new file beside it, locked
  // before it takes the old one's place, so the document is never unlocked
  // and a crash never leaves half a file.
  bool Save(HostDocument* document, std::string& why);
  // Writes the document to a new file at `path` the same way (a file beside
  // it, locked, synced, renamed into place; an existing file is replaced
  // only with `overwrite`) and makes that file the document's: its path
  // changes, the lock moves to the new file and the old file is left as it
  // was, unlocked. On failure the document is unchanged. A path that is the
  // document's own is a Save.
  bool SaveAs(HostDocument* document, const std::string& path, bool overwrite, std::string& why);
  // Writes a copy elsewhere; the document stays where it is.
  bool SaveCopy(HostDocument* document, const std::string& path, bool overwrite, std::string& why);
  void Close(HostDocument* document);

  HostDocument* Find(const void* handle) const;
  HostDocument* Active() const { return active_; }
  void Activate(HostDocument* document);
  const std::vector<std::unique_ptr<HostDocument>>& All() const { return documents_; }

 private:
  std::vector<std::unique_ptr<HostDocument>> documents_;
  HostDocument* active_ = nullptr;
};
