// qzroot's command families as its one table holds them (qzroot.cpp): each
// family's first word, its forms with what each does, the function that
// carries it out and whether it needs a root. --help, and the usage after a
// command line that cannot be read, are printed from them.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace qzroot {

// The words after the family's own.
using Args = std::vector<std::string>;

// One form of a command (the words after "qzroot") and what it does.
struct Form {
  const char* form;
  const char* meaning;
};

class Usage;

struct Family {
  const char* word;
  std::initializer_list<Form> forms;
  // Carries the command out: the exit code.
  int (*run)(const Args& args, const Usage& usage);
  // Whether the command works without a root (init makes one, version
  // works on host files, ui screen on the X display); none: it never does.
  bool (*worksWithoutRoot)(const Args& args) = nullptr;
};

// A command line of one family that cannot be read.
class Usage {
 public:
  explicit Usage(const Family& family) : family_(family) {}
  const char* word() const { return family_.word; }
  // What is wrong, then the family's forms that begin with `forms` ("reg",
  // "reg export"). Exit 2.
  int Bad(const std::string& why, const std::string& forms) const;

 private:
  const Family& family_;
};

// A command line that names no family: what is wrong, then the families'
// words. Exit 2.
int BadCommand(const std::string& why, std::span<const Family> families);

// --help: what qzroot is, every family's forms with what each does, notes
// and an example.
std::string HelpText(std::span<const Family> families);

}  // namespace qzroot
