// How the render command fails: one line "render: <reason>" on standard
// error and exit status 1, for a refusal of its own and for any exception
// that escapes a step (out of memory above all), never an abort.
#pragma once

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace render {

inline int Fail(const std::string& reason, std::FILE* err = stderr) {
  std::fprintf(err, "render: %s\n", reason.c_str());
  return 1;
}

// Runs body and returns its status; an exception becomes its reason and 1.
template <class Body>
int Guarded(Body&& body, std::FILE* err = stderr) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail("out of memory", err);
  } catch (const std::exception& e) {
    return Fail(e.what(), err);
  } catch (...) {
    return Fail("unexpected failure", err);
  }
}

}  // namespace render
