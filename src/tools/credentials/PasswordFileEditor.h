#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "PasswordFileLock.h"

namespace kvl {

// Where the entry of a new password stands after KeepOnly.
enum class TNewEntryState {
  First,         // first of the entries that hold the address
  PutBackFirst,  // it was not (another program rewrote the file without it),
                 // and has been put first again; nothing was removed
  NotHeld,       // it is not, or it could not be told (see the error)
};

struct TKeepOnlyResult {
  TNewEntryState entry = TNewEntryState::NotHeld;
  // Why the file could not be read or rewritten: with First, the old entries
  // stay; "" when nothing failed.
  std::string error;
};

// The rewrites of the password file that a password change makes. Each one
// takes the file's lock (TPasswordFileLock), reads the file with every check
// of ReadPasswordFileAt, writes the new text to a temporary file created with
// mode 600 in the same folder, syncs it, renames it over the file, syncs the
// folder and releases the lock: a crash at any point leaves either the old
// file or the new one, neither is ever readable by others, and no other
// program's rewrite is lost. A symbolic link stays: the file it names is
// rewritten in its own folder. A file with other names (hard links) is
// refused, since the rename would leave them the old text, and so is a text
// that would grow past what the reader takes (kMaxPasswordFileBytes).
// Comments and the other entries stay as they are, byte for byte. Safe to
// call from several threads of one process at once; the memory of a rewrite
// is two copies of the file's text.
class TPasswordFileEditor {
 public:
  explicit TPasswordFileEditor(std::string path,
                               std::chrono::milliseconds lockWait = kPasswordLockWait);

  // Puts the entry "ADDRESS PASSWORD" before every entry whose target holds
  // the address, unless the first of them already is that entry. Creates
  // the file (and its folder, mode 700) when missing. "" or the error, which
  // names the file and never the password.
  std::string PutFirst(const std::string& address, const std::string& password);

  // When the entry "ADDRESS PASSWORD" is the first that holds the address,
  // removes the other entries naming only this address; ranges and networks
  // stay. When it is not, removes nothing and puts it first again.
  TKeepOnlyResult KeepOnly(const std::string& address, const std::string& password);

  const std::string& Path() const { return FPath; }

 private:
  // The new text of the file, or nothing when it stays as it is; or the error.
  struct TEdit {
    std::optional<std::string> text;
    std::string error;
  };
  // One locked read-modify-rename. "" or the error.
  std::string Rewrite(const std::function<TEdit(std::string_view text)>& edit);

  std::mutex FMutex;
  std::string FPath;
  std::chrono::milliseconds FLockWait;
};

// Writes the text as the file at `path` as the editor does, without its
// lock. "" or the error.
std::string ReplaceFileAtomically(const std::string& path, const std::string& text);

}  // namespace kvl
