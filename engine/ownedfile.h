#pragma once
// A C file that its holder closes.
#include <cstdio>
#include <memory>

namespace engine {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<FILE, FileCloser>;

}  // namespace engine
