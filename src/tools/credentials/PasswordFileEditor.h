#pragma once

#include <mutex>
#include <string>

namespace kvl {

// The rewrites of the password file that a password change makes. Each one
// reads the file with every check of ReadPasswordFileAt, writes the new text
// to a temporary file created with mode 600 in the same folder, syncs it,
// renames it over the file and syncs the folder: a crash at any point leaves
// either the old file or the new one, and neither is ever readable by others.
// Comments and the other entries stay as they are. Safe to call from several
// threads of one process at once.
class TPasswordFileEditor {
 public:
  explicit TPasswordFileEditor(std::string path);

  // Puts the entry "ADDRESS PASSWORD" before every entry whose target holds
  // the address, unless the first of them already is that entry. Creates
  // the file (and its folder, mode 700) when missing. "" or the error, which
  // names the file and never the password.
  std::string PutFirst(const std::string& address, const std::string& password);

  // Removes the entries naming only this address, except the first that
  // gives this password; ranges and networks stay. Changes nothing when no
  // entry gives this password. "" or the error.
  std::string KeepOnly(const std::string& address, const std::string& password);

  const std::string& Path() const { return FPath; }

 private:
  std::mutex FMutex;
  std::string FPath;
};

// Writes the text as the file at `path` as the editor does. "" or the error.
std::string ReplaceFileAtomically(const std::string& path, const std::string& text);

}  // namespace kvl
