// SPDX-License-Identifier: GPL-3.0-or-later
// The manual keeps up with the program: every message of a failed reading,
// for a GIF and for a PNG, is in quiltra.1, so that a new status code
// cannot come without its entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "driver/messages.h"

namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The manual's source with its escaped hyphens and quotes as they print.
std::string manual_text() {
  std::ifstream file(QUILTRA_SOURCE_DIR "/quiltra.1");
  const std::string text(std::istreambuf_iterator<char>(file), {});
  return replace_all(replace_all(text, "\\-", "-"), "\\(dq", "\"");
}

std::string without_newline(std::string message) {
  if (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

TEST(Manual, NamesEveryMessageOfAFailedReading) {
  const std::string manual = manual_text();
  ASSERT_FALSE(manual.empty()) << "no quiltra.1 in " QUILTRA_SOURCE_DIR;
  const std::string undetermined = quiltra::status_message(-1000);
  std::set<std::string> messages;
  for (int status = -1; status >= INT16_MIN; --status) {
    const std::string gif =
        quiltra::status_message(static_cast<int16_t>(status), quiltra::picture_format::gif);
    if (gif == undetermined) continue;
    const std::string png =
        quiltra::status_message(static_cast<int16_t>(status), quiltra::picture_format::png);
    messages.insert(without_newline(gif));
    // The manual says once that a PNG's messages say png where a GIF's say
    // gif; any other difference needs its own entry.
    if (png != replace_all(gif, "gif", "png")) {
      messages.insert(without_newline(png));
    }
  }
  EXPECT_GE(messages.size(), 8u);
  for (const std::string& message : messages) {
    EXPECT_NE(manual.find(".B " + message + "\n"), std::string::npos) << message;
  }
}

}  // namespace
