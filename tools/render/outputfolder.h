// The folder a run writes its pictures into, and the pictures' temporary
// files there. Each picture is written under a temporary name that no one
// can guess, created so that no existing file and no link is taken
// (O_CREAT | O_EXCL | O_NOFOLLOW, relative to the folder opened once), and
// takes its own name only when the whole page is written. The commit
// renames every picture and then removes the pictures of the command's own
// naming that the run did not write, with the ending signals held off, so
// that a run ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT leaves either the
// earlier pictures or all of its own. A run that fails, or is ended by one
// of those signals before the commit, removes its temporary files.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace render {

class OutputFolder {
 public:
  // The random part of the temporary names: 16 hexadecimal digits from the
  // system's random source; a test may give names of its own.
  using NameSource = std::function<std::string()>;
  OutputFolder();
  explicit OutputFolder(NameSource names);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // Makes the folder (with any missing parent folders) and opens it; false
  // with a message when it cannot be made or is not a folder.
  bool Open(const std::string& path, std::string* error);
  // A new temporary file in the folder for the picture `name`, open for
  // writing: its descriptor, or -1 with a message.
  int Create(const std::string& name, std::string* error);
  // Every picture to its own name, then the pictures of `ownNames` that
  // this run did not write removed (regular files only). False with a
  // message, before any picture is renamed, when one of the names is taken
  // by a folder; or when a rename fails (the pictures not yet renamed go).
  bool Commit(const std::vector<std::string>& ownNames, std::string* error);
  // The stale pictures removed by Commit.
  const std::vector<std::string>& removed() const { return removed_; }
  // Removes the temporary files not yet renamed.
  void Discard();

 private:
  struct File {
    std::string temporary;
    std::string name;
  };
  NameSource names_;
  std::string path_;
  int dir_ = -1;
  std::vector<File> files_;
  std::vector<std::string> removed_;
};

// Installs the handler of the ending signals (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT): it removes the open folder's temporary files and ends the
// process by the same signal.
void CatchEndingSignals();

}  // namespace render
