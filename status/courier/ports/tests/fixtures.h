// The registry fixtures of the port tests (tests/fixtures/*.reg).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace courier::testing {

inline std::string Fixture(const char* name) {
  std::ifstream in(std::string(QZ_PORT_FIXTURES) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace courier::testing
