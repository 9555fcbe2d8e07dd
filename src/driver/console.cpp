#include "driver/console.h"

namespace quiltra {

void print(const console& out, std::string_view text) {
  if (out.file != nullptr) {
    std::fwrite(text.data(), 1, text.size(), out.file);
  } else if (out.memory != nullptr) {
    out.memory->append(text);
  }
}

}  // namespace quiltra
