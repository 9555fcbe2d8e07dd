// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A reader of 3MF packages of its own, for the tests and the fuzzer: the
// zip by its format's rules (each entry's local header against the central
// directory, its CRC and sizes, zip64 fields), the XML by a small
// well-formedness check, and what the model and PrusaSlicer's config say,
// down to every vertex. check_threemf compares a package with the mesh it
// was written from.
// Header-only, so that the fuzz target can share it; link zlib.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/mesh.h"

namespace quiltra_test {

// ---- The zip --------------------------------------------------------------
// Read by the zip format's own rules (PKWARE's APPNOTE, zip64 included),
// with zlib for the inflating, and nothing of minizip: the writer's
// library does not judge its own archives.

inline uint64_t little_endian(std::string_view bytes, size_t at, int count) {
  // Builds the number from its highest byte down: each turn moves the value up by eight bits and
  // puts the next lower byte in. The bytes 50 4b 03 04 read with count 4 give 0x04034b50. The cast
  // to uint8_t keeps a char above 0x7f from spreading its sign over the higher bits. The caller
  // has to make sure that at + count lies within bytes and that count is at most 8.
  uint64_t value = 0;
  for (int k = count - 1; k >= 0; --k) {
    value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(k)]);
  }
  return value;
}

// An entry as its central directory record says it.
struct zip_entry {
  std::string name;
  uint16_t version_needed = 0;
  // Bit 3 (value 8) is the one the reader looks at: the entry's CRC and sizes then follow its data
  // in a descriptor.
  uint16_t flags = 0;
  // 0 is stored and 8 is deflated; read_zip reports any other method as a fault.
  uint16_t method = 0;
  uint32_t dos_time = 0;  // date in the high half
  uint32_t crc = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_offset = 0;
  // Set by the presence of the field itself, even when none of the three values needed it.
  // read_zip takes from it whether the sizes in a data descriptor are 8 or 4 bytes wide.
  bool zip64 = false;    // sizes or offset in a zip64 field
  std::string content;   // inflated; empty when the reader streams it
};

// The local headers, walked from the archive's first byte.
struct local_header {
  uint16_t version_needed = 0;
  std::string name;
  std::string extra;
  uint32_t crc = 0;
  uint64_t compressed_size = 0;    // from the zip64 field where there is one
  uint64_t uncompressed_size = 0;  // the same
};

// Goes from one header to the next by the header's own lengths, without the central directory,
// until a position lacks the signature or too few bytes are left. In a whole archive that is where
// the directory begins. It reports no fault, so callers compare the result with the directory's
// records: read_zip the first header, check_threemf the count.
inline std::vector<local_header> local_headers(std::string_view bytes) {
  std::vector<local_header> headers;
  size_t at = 0;
  while (at + 30 <= bytes.size() && little_endian(bytes, at, 4) == 0x04034b50) {
    local_header h;
    h.version_needed = static_cast<uint16_t>(little_endian(bytes, at + 4, 2));
    h.crc = static_cast<uint32_t>(little_endian(bytes, at + 14, 4));
    h.compressed_size = little_endian(bytes, at + 18, 4);
    h.uncompressed_size = little_endian(bytes, at + 22, 4);
    const size_t name_length = little_endian(bytes, at + 26, 2);
    const size_t extra_length = little_endian(bytes, at + 28, 2);
    // Name and extra field follow the 30 fixed bytes. A header whose lengths run past the end is
    // dropped and ends the walk.
    if (at + 30 + name_length + extra_length > bytes.size()) break;
    h.name = std::string(bytes.substr(at + 30, name_length));
    h.extra = std::string(bytes.substr(at + 30 + name_length, extra_length));
    // A zip64 field stands for the sizes that are all ones.
    if (h.extra.size() >= 20 && little_endian(h.extra, 0, 2) == 1) {
      // The local field has the uncompressed size first: 2 bytes of id, 2 of length, then 8 and 8,
      // which makes the 20 bytes asked for above. It is looked for at the start of the extra field
      // and nowhere else.
      if (h.uncompressed_size == 0xffffffff) h.uncompressed_size = little_endian(h.extra, 4, 8);
      if (h.compressed_size == 0xffffffff) h.compressed_size = little_endian(h.extra, 12, 8);
    }
    // The step covers header, name, extra field and data. A data descriptor is not part of it, so
    // an entry that has one normally ends the walk.
    at += 30 + name_length + extra_length + h.compressed_size;
    headers.push_back(std::move(h));
  }
  return headers;
}

// The central directory's records; empty with a fault when the archive's
// end records or the directory do not hold together.
inline std::vector<zip_entry> central_directory(std::string_view bytes, std::string& fault,
                                               uint64_t& directory_offset) {
  std::vector<zip_entry> entries;
  // The end record is 22 bytes long when it has no comment, so it is expected in exactly the last
  // 22 bytes instead of being searched for backwards.
  if (bytes.size() < 22 || little_endian(bytes, bytes.size() - 22, 4) != 0x06054b50) {
    fault = "no end of central directory record at the end (or a comment)";
    return entries;
  }
  const size_t end = bytes.size() - 22;
  uint64_t count = little_endian(bytes, end + 10, 2);
  uint64_t size = little_endian(bytes, end + 12, 4);
  uint64_t offset = little_endian(bytes, end + 16, 4);
  uint64_t directory_end = end;
  // A zip64 locator, where there is one, is the 20 bytes right before the end record, and its
  // bytes 8 to 15 say where the zip64 end record starts. That record's 8-byte count, size and
  // offset then replace the short ones.
  if (end >= 20 && little_endian(bytes, end - 20, 4) == 0x07064b50) {
    const uint64_t record = little_endian(bytes, end - 20 + 8, 8);
    if (record + 56 > end - 20 || little_endian(bytes, record, 4) != 0x06064b50) {
      fault = "a zip64 locator without its record";
      return entries;
    }
    count = little_endian(bytes, record + 32, 8);
    size = little_endian(bytes, record + 40, 8);
    offset = little_endian(bytes, record + 48, 8);
    // The zip64 record now comes first after the directory, so the directory has to end there and
    // not at the ordinary end record.
    directory_end = record;
  }
  if (offset + size != directory_end) {
    fault = "the central directory does not end where the end records start";
    return entries;
  }
  // Set once the end records agree with each other; on the faults above the caller's value stays
  // as it was.
  directory_offset = offset;
  uint64_t at = offset;
  for (uint64_t k = 0; k < count; ++k) {
    // A record has 46 fixed bytes before its name, extra field and comment. The one for
    // [Content_Types].xml, whose name has 19 characters, takes 65 bytes when the other two are
    // empty.
    if (at + 46 > directory_end || little_endian(bytes, at, 4) != 0x02014b50) {
      fault = "a broken central directory record";
      // The records read so far are thrown away, so that nobody works with half a directory.
      return {};
    }
    zip_entry e;
    e.version_needed = static_cast<uint16_t>(little_endian(bytes, at + 6, 2));
    e.flags = static_cast<uint16_t>(little_endian(bytes, at + 8, 2));
    e.method = static_cast<uint16_t>(little_endian(bytes, at + 10, 2));
    e.dos_time = static_cast<uint32_t>(little_endian(bytes, at + 14, 2) << 16 | little_endian(bytes, at + 12, 2));
    e.crc = static_cast<uint32_t>(little_endian(bytes, at + 16, 4));
    e.compressed_size = little_endian(bytes, at + 20, 4);
    e.uncompressed_size = little_endian(bytes, at + 24, 4);
    const size_t name_length = little_endian(bytes, at + 28, 2);
    const size_t extra_length = little_endian(bytes, at + 30, 2);
    const size_t comment_length = little_endian(bytes, at + 32, 2);
    e.local_offset = little_endian(bytes, at + 42, 4);
    if (at + 46 + name_length + extra_length + comment_length > directory_end) {
      fault = "a central directory record beyond the directory";
      return {};
    }
    e.name = std::string(bytes.substr(at + 46, name_length));
    // The zip64 field holds, in this order, those of the three that are
    // all ones in the record.
    const std::string_view extra = bytes.substr(at + 46 + name_length, extra_length);
    // The extra field is a row of blocks, each with a 2-byte id, a 2-byte length and that many
    // bytes of data. Unknown ids are stepped over, and as x grows by at least 4 a turn, a block of
    // length 0 cannot hold the loop up.
    for (size_t x = 0; x + 4 <= extra.size();) {
      const uint64_t id = little_endian(extra, x, 2);
      const size_t length = little_endian(extra, x + 2, 2);
      size_t field = x + 4;
      if (id == 1) {
        e.zip64 = true;
        for (uint64_t* value : {&e.uncompressed_size, &e.compressed_size, &e.local_offset}) {
          // A value that fits its 32 bits takes no room in the field. When the local offset alone
          // is all ones, its 8 bytes are the first in the block, at x + 4.
          if (*value != 0xffffffff) continue;
          if (field + 8 > x + 4 + length) {
            fault = e.name + ": a zip64 field too short";
            return {};
          }
          *value = little_endian(extra, field, 8);
          field += 8;
        }
      }
      x += 4 + length;
    }
    entries.push_back(std::move(e));
    at += 46 + name_length + extra_length + comment_length;
  }
  // Catches a count that is too small: the walk then stops before the directory's end.
  if (at != directory_end) fault = "the central directory holds more than its records";
  return entries;
}

// Reads every entry of the archive in bytes: its local header must agree
// with the central directory, the entries must follow each other from the
// first byte to the directory, and each one's data must inflate (or be
// stored) to its size and CRC. The inflated bytes go to take(entry, data,
// length) as they come, and take(entry, nullptr, 0) ends each entry; the
// first fault, or empty.
template <class Take>
std::string read_zip(std::string_view bytes, Take take) {
  std::string fault;
  uint64_t directory = 0;
  const std::vector<zip_entry> entries = central_directory(bytes, fault, directory);
  if (!fault.empty()) return fault;
  // Where the next entry has to begin. Starting from 0 and moving on past each entry's data and
  // descriptor, it rules out bytes before the first entry, gaps and overlaps, and entries listed
  // in another order than they are stored.
  uint64_t expected_offset = 0;
  std::vector<unsigned char> chunk(1 << 16);
  for (const zip_entry& e : entries) {
    if (e.local_offset != expected_offset || e.local_offset + 30 > bytes.size() ||
        little_endian(bytes, e.local_offset, 4) != 0x04034b50) {
      return e.name + ": its local header is not where the previous entry ends";
    }
    // The window is the longest that one header can be, with name and extra field of 65535 bytes
    // each. It keeps local_headers from walking the rest of the archive again for every entry;
    // what it finds after the first header is not used.
    const std::vector<local_header> header = local_headers(bytes.substr(e.local_offset, 30 + 0xffff + 0xffff));
    // With a data descriptor (flag 8) the header's CRC and sizes may be
    // zero; the descriptor after the data says them.
    const bool described = (e.flags & 8) != 0;
    if (header.empty() || header[0].name != e.name ||
        little_endian(bytes, e.local_offset + 8, 2) != e.method ||
        (!described && (header[0].crc != e.crc || header[0].compressed_size != e.compressed_size ||
                        header[0].uncompressed_size != e.uncompressed_size))) {
      return e.name + ": its local header does not match the central directory";
    }
    // Taken from the local header's lengths, as its extra field may differ from the directory's.
    // For an entry at 0 named [Content_Types].xml without extra field the data starts at 30 + 19 =
    // 49.
    const uint64_t data = e.local_offset + 30 + header[0].name.size() + header[0].extra.size();
    if (data + e.compressed_size > bytes.size()) return e.name + ": its data is cut short";
    uint32_t crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    uint64_t inflated = 0;
    // Both methods hand their bytes on through here, so the CRC and the size are those of exactly
    // what take received. The pointer is not null even for a piece of length 0, which leaves null
    // free to mark the end of an entry.
    const auto give = [&](const unsigned char* out, size_t length) {
      crc = static_cast<uint32_t>(crc32(crc, out, static_cast<uInt>(length)));
      inflated += length;
      take(e, reinterpret_cast<const char*>(out), length);
    };
    if (e.method == 0) {
      for (uint64_t done = 0; done < e.compressed_size;) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(chunk.size(), e.compressed_size - done));
        give(reinterpret_cast<const unsigned char*>(bytes.data() + data + done), piece);
        done += piece;
      }
    } else if (e.method == 8) {
      z_stream stream{};
      // Negative window bits ask zlib for raw deflate data, as zip entries have no zlib header or
      // checksum of their own.
      if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return "zlib cannot start";
      uint64_t fed = 0;
      int status = Z_OK;
      while (status == Z_OK) {
        if (stream.avail_in == 0 && fed < e.compressed_size) {
          // avail_in is a 32-bit count in zlib, so a large entry goes in by pieces of at most 1
          // GiB. The const_cast is there for zlib's interface; inflate does not write to its
          // input.
          const uint64_t piece = std::min<uint64_t>(1u << 30, e.compressed_size - fed);
          stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + data + fed));
          stream.avail_in = static_cast<uInt>(piece);
          fed += piece;
        }
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        give(chunk.data(), chunk.size() - stream.avail_out);
        // Z_BUF_ERROR means that this call could make no progress, which is not final while input
        // is left. Once the input is used up the status stands and ends the loop, so data that is
        // cut short cannot keep it turning.
        if (status == Z_BUF_ERROR && (stream.avail_in != 0 || fed < e.compressed_size)) status = Z_OK;
      }
      // The deflate stream must end, and end with the entry's last byte: bytes after the stream
      // are a fault just as a missing end is.
      const bool whole = status == Z_STREAM_END && stream.avail_in == 0 && fed == e.compressed_size;
      inflateEnd(&stream);
      if (!whole) return e.name + ": its data does not inflate to its end";
    } else {
      return e.name + ": compressed by a method other than deflate";
    }
    if (inflated != e.uncompressed_size) return e.name + ": not the size the directory says";
    if (crc != e.crc) return e.name + ": its CRC does not match";
    // Comes after the size and CRC have been compared, so the end of an entry with wrong data is
    // not announced. Its pieces have gone out by then, and a consumer should keep them apart until
    // this call.
    take(e, nullptr, 0);
    expected_offset = data + e.compressed_size;
    if (described) {
      // The descriptor's signature is optional in the format, so it is skipped where it is found.
      // With it and 4-byte sizes the descriptor takes 4 + 4 + 2 * 4 = 16 bytes, without it 12.
      const bool signed_descriptor =
          expected_offset + 4 <= bytes.size() && little_endian(bytes, expected_offset, 4) == 0x08074b50;
      const uint64_t at = expected_offset + (signed_descriptor ? 4 : 0);
      const int width = e.zip64 ? 8 : 4;
      if (at + 4 + 2 * width > bytes.size() || little_endian(bytes, at, 4) != e.crc ||
          little_endian(bytes, at + 4, width) != e.compressed_size ||
          little_endian(bytes, at + 4 + width, width) != e.uncompressed_size) {
        return e.name + ": its data descriptor does not match the central directory";
      }
      expected_offset = at + 4 + 2 * width;
    }
  }
  // The last entry has to reach the directory exactly. For an archive without entries this asks
  // for a directory at offset 0.
  if (expected_offset != directory) return "bytes between the last entry and the central directory";
  return {};
}

// Every entry with its content, in the archive's order.
struct zip_archive {
  std::string fault;
  std::vector<zip_entry> entries;

  // Gives the first entry of exactly this name, or null. The pointer goes into entries, so it
  // holds until that vector changes or the archive goes away.
  const zip_entry* find(std::string_view name) const {
    for (const zip_entry& e : entries) {
      if (e.name == name) return &e;
    }
    return nullptr;
  }
};

// Gathers the pieces of the current entry in content and stores the entry when read_zip ends it.
// After a fault, entries still holds those that were ended before it, so look at fault first.
inline zip_archive read_zip_entries(std::string_view bytes) {
  zip_archive archive;
  std::string content;
  archive.fault = read_zip(bytes, [&](const zip_entry& entry, const char* data, size_t length) {
    if (data != nullptr) {
      content.append(data, length);
      return;
    }
    archive.entries.push_back(entry);
    archive.entries.back().content = std::move(content);
    // A string that was moved from has an unspecified value; clearing it makes sure that the next
    // entry starts empty.
    content.clear();
  });
  return archive;
}

// ---- The XML --------------------------------------------------------------

struct xml_tag {
  // Name, keys and values are views into the scanned text and hold as long as it does; a consumer
  // that keeps one longer must copy it.
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> attributes;
  bool closing = false;  // </name>
  bool empty = false;    // <name .../>

  // A missing attribute gives nullopt and one written as key="" gives an empty view, so callers
  // can tell them apart.
  std::optional<std::string_view> attribute(std::string_view key) const {
    for (const auto& [k, v] : attributes) {
      if (k == key) return v;
    }
    return std::nullopt;
  }
};

// Checks that text is one well-formed XML element after the declaration
// UTF-8 needs (attributes quoted and unique, tags nested, nothing after
// the root but space, no markup or entities in values), calling
// on_tag(tag, depth) for each start and end tag; the fault, or empty.
template <class OnTag>
std::string scan_xml(std::string_view text, OnTag on_tag) {
  // The declaration is compared character by character: another spelling of it, such as single
  // quotes, or a byte order mark before it counts as a fault.
  constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  if (!text.starts_with(declaration)) return "no UTF-8 XML declaration";
  // The names of the elements that are open, outermost first. Its size is the depth given to
  // on_tag, and its back is the one name that an end tag may have.
  std::vector<std::string_view> open;
  bool root_seen = false;
  size_t at = declaration.size();
  const auto is_space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  const auto is_name = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' ||
           c == '.';
  };
  while (at < text.size()) {
    const size_t lt = text.find('<', at);
    // When no tag follows, lt is npos and the view takes in the rest of the text, so that the
    // space after the root goes through the same checks.
    const std::string_view between = text.substr(at, lt == std::string_view::npos ? lt : lt - at);
    if (between.find_first_of("&>") != std::string_view::npos) return "markup in text";
    if (open.empty() && !std::all_of(between.begin(), between.end(), is_space)) {
      return "text outside the root element";
    }
    if (lt == std::string_view::npos) break;
    size_t p = lt + 1;
    xml_tag tag;
    if (p < text.size() && text[p] == '/') {
      tag.closing = true;
      ++p;
    }
    const size_t name_start = p;
    while (p < text.size() && is_name(text[p])) ++p;
    tag.name = text.substr(name_start, p - name_start);
    // Comments, CDATA sections and processing instructions end up here too, since neither ! nor ?
    // can be in a name: <!-- has an empty name.
    if (tag.name.empty()) return "a tag without a name";
    for (;;) {
      const size_t before = p;
      while (p < text.size() && is_space(text[p])) ++p;
      if (p >= text.size()) return "a tag that does not end";
      if (text[p] == '>') break;
      // An end tag is kept out of this branch, so </a/> goes on to be a malformed tag.
      if (text[p] == '/' && p + 1 < text.size() && text[p + 1] == '>' && !tag.closing) {
        tag.empty = true;
        ++p;
        break;
      }
      // An end tag may have space before its > but no attributes. For the others p == before says
      // that no space came before the next attribute, so a="1"b="2" is refused.
      if (tag.closing || p == before) return "a malformed tag <" + std::string(tag.name);
      const size_t key_start = p;
      while (p < text.size() && is_name(text[p])) ++p;
      const std::string_view key = text.substr(key_start, p - key_start);
      if (key.empty() || p + 1 >= text.size() || text[p] != '=' || text[p + 1] != '"') {
        return "a malformed attribute in <" + std::string(tag.name);
      }
      const size_t value_end = text.find('"', p + 2);
      if (value_end == std::string_view::npos) return "an unquoted attribute";
      const std::string_view value = text.substr(p + 2, value_end - p - 2);
      if (value.find_first_of("<&") != std::string_view::npos) return "markup in an attribute";
      if (tag.attribute(key)) return "attribute " + std::string(key) + " twice";
      tag.attributes.emplace_back(key, value);
      p = value_end + 1;
    }
    at = p + 1;
    if (tag.closing) {
      if (open.empty() || open.back() != tag.name) return "</" + std::string(tag.name) + "> unopened";
      open.pop_back();
      // The name is popped before the call, so an end tag gets the depth of its start tag: 0 for
      // the root, 1 for its children. An element written as <name/> gets a single call, with empty
      // set and no end tag after it.
      on_tag(tag, open.size());
      continue;
    }
    if (open.empty() && root_seen) return "a second root element";
    root_seen = true;
    on_tag(tag, open.size());
    if (!tag.empty) open.push_back(tag.name);
  }
  if (!open.empty()) return "<" + std::string(open.back()) + "> not closed";
  if (!root_seen) return "no root element";
  return {};
}

// A decimal as a whole number of mesh units (1/256), when it is one.
inline std::optional<int64_t> mesh_units_of(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  // Eight decimals are enough, as 1/256 is 0.00390625. Together with at most 12 digits before the
  // point they keep the products below within 64 bits. Forms such as .5 and 1. are refused, and an
  // exponent fails at its letter.
  if (whole.empty() || whole.size() > 12 || fraction.size() > 8 ||
      (point != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  int64_t value = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  int64_t numerator = 0;
  int64_t denominator = 1;
  for (char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    numerator = numerator * 10 + (c - '0');
    denominator *= 10;
  }
  // Worked in whole numbers, so nothing is rounded. For 1.5 the fraction is 5/10, and 5 * 256 / 10
  // = 128 without remainder, which gives 256 + 128 = 384 units. For 0.1 the product 256 leaves 6
  // when divided by 10, so it is no whole number of units.
  if (numerator * 256 % denominator != 0) return std::nullopt;
  const int64_t units = value * 256 + numerator * 256 / denominator;
  return negative ? -units : units;
}

inline std::optional<uint64_t> whole_number_of(std::string_view text) {
  // The largest number of 19 digits is below 2^64, so the sum cannot overflow. Signs and spaces
  // are refused like any other character that is not a digit.
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// ---- The package ----------------------------------------------------------

inline constexpr std::string_view core_namespace =
    "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";
inline constexpr std::string_view materials_namespace =
    "http://schemas.microsoft.com/3dmanufacturing/material/2015/02";
inline constexpr std::string_view model_content_type =
    "application/vnd.ms-package.3dmanufacturing-3dmodel+xml";
inline constexpr std::string_view relationships_content_type =
    "application/vnd.openxmlformats-package.relationships+xml";
// read_threemf finds the model by this relationship type and not by a fixed file name.
inline constexpr std::string_view start_part_type =
    "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";

// A run of the object's triangles, counted from 0 with both ends included: 2 triangles at the
// start are first 0 and last 1.
struct config_volume {
  uint64_t first = 0;
  uint64_t last = 0;
  std::map<std::string, std::string, std::less<>> metadata;  // by key
};

// What a package says, read without knowing who wrote it.
struct threemf_package {
  std::string fault;  // the first thing that makes it unreadable
  zip_archive zip;
  std::map<std::string, std::string, std::less<>> content_types;  // by extension
  std::string start_part;                                         // the model's part name
  std::string unit;
  bool materials_declared = false;

  struct object {
    std::string id;
    std::optional<std::string> pid;
    std::optional<uint64_t> pindex;
    std::string type;
    std::vector<std::array<double, 3>> points;  // as written
    // The same in mesh units, where every coordinate is a whole number of them.
    bool exact = true;
    std::vector<quiltra::mesh_vertex> vertices;
    std::vector<quiltra::mesh_triangle> triangles;
    // This and p1 run parallel to triangles. An attribute that is not there is stored as nullopt,
    // so that the indices stay in step.
    std::vector<std::optional<std::string>> triangle_pid;
    std::vector<std::optional<uint64_t>> p1;  // per triangle
    bool gradients = false;                       // a p2 or p3 on a triangle
  };
  std::vector<object> objects;
  std::map<std::string, std::vector<std::string>, std::less<>> colour_groups;  // id -> #RRGGBB
  struct item {
    std::string object_id;
    bool transformed = false;
  };
  std::vector<item> items;

  struct config_object {
    std::string id;
    std::map<std::string, std::string, std::less<>> metadata;
    std::vector<config_volume> volumes;
  };
  std::vector<config_object> config;
  bool has_config = false;
};

inline void read_model(threemf_package& package, const std::string& xml) {
  // The object that vertices and triangles go to. It points into package.objects, which may move
  // its elements when it grows, so it is set anew after every emplace_back.
  threemf_package::object* object = nullptr;
  std::vector<std::string>* group = nullptr;
  std::string fault;
  const std::string xml_fault = scan_xml(xml, [&](const xml_tag& tag, size_t depth) {
    // After a fault in the content nothing more is taken in, but scan_xml goes on to the end and
    // can still find a fault in the XML.
    if (!fault.empty() || tag.closing) return;
    const auto text = [&](std::string_view key) { return std::string(tag.attribute(key).value_or("")); };
    if (depth == 0) {
      if (tag.name != "model") fault = "the model's root is not <model>";
      // A missing attribute compares unequal to any value, so a root without xmlns is reported
      // here as well.
      if (tag.attribute("xmlns") != core_namespace) fault = "the model is not in the core namespace";
      package.unit = tag.attribute("unit") ? text("unit") : "millimeter";
      package.materials_declared = tag.attribute("xmlns:m") == materials_namespace;
    } else if (tag.name == "object") {
      package.objects.emplace_back();
      object = &package.objects.back();
      object->id = text("id");
      // The 3MF format's defaults stand in for missing attributes: type model here, unit
      // millimeter above.
      object->type = tag.attribute("type") ? text("type") : "model";
      if (tag.attribute("pid")) object->pid = text("pid");
      if (auto index = tag.attribute("pindex")) object->pindex = whole_number_of(*index);
    } else if (tag.name == "vertex" && object != nullptr) {
      std::array<double, 3> point{};
      int64_t units[3] = {};
      int k = 0;
      for (const char* key : {"x", "y", "z"}) {
        const std::string value = text(key);
        point[static_cast<size_t>(k)] = std::strtod(value.c_str(), nullptr);
        const auto exact = mesh_units_of(value);
        // One coordinate off the grid marks the whole object. The vertex is still stored, with 0
        // in that place, so that the triangles' indices go on meaning the same vertices.
        if (!exact) object->exact = false;
        units[k++] = exact.value_or(0);
      }
      object->points.push_back(point);
      object->vertices.push_back({static_cast<int32_t>(units[0]), static_cast<int32_t>(units[1]),
                                  static_cast<int32_t>(units[2])});
    } else if (tag.name == "triangle" && object != nullptr) {
      quiltra::mesh_triangle t{};
      int k = 0;
      for (const char* key : {"v1", "v2", "v3"}) {
        const auto index = tag.attribute(key) ? whole_number_of(*tag.attribute(key)) : std::nullopt;
        if (!index) fault = "a triangle without its " + std::string(key);
        t.v[k++] = static_cast<uint32_t>(index.value_or(0));
      }
      object->triangles.push_back(t);
      object->p1.push_back(tag.attribute("p1") ? whole_number_of(*tag.attribute("p1")) : std::nullopt);
      object->triangle_pid.push_back(tag.attribute("pid") ? std::optional<std::string>(text("pid")) : std::nullopt);
      if (tag.attribute("p2") || tag.attribute("p3")) object->gradients = true;
    } else if (tag.name == "m:colorgroup") {
      group = &package.colour_groups[text("id")];
    } else if (tag.name == "m:color" && group != nullptr) {
      group->push_back(text("color"));
    } else if (tag.name == "item") {
      package.items.push_back({text("objectid"), tag.attribute("transform").has_value()});
    }
  });
  // An earlier fault of the package is kept. Otherwise a fault in the XML goes before one in the
  // content, as what was read from broken XML says little.
  if (package.fault.empty()) package.fault = xml_fault.empty() ? fault : "model: " + xml_fault;
}

inline void read_config(threemf_package& package, const std::string& xml) {
  package.has_config = true;
  config_volume* volume = nullptr;
  std::string fault;
  const std::string xml_fault = scan_xml(xml, [&](const xml_tag& tag, size_t depth) {
    if (!fault.empty() || tag.closing) return;
    const auto text = [&](std::string_view key) { return std::string(tag.attribute(key).value_or("")); };
    if (depth == 0 && tag.name != "config") fault = "the config's root is not <config>";
    if (tag.name == "object") {
      package.config.push_back({text("id"), {}, {}});
      // A new object has no volume yet. Without this reset, volume metadata written before its
      // first volume would go to the last volume of the object before it.
      volume = nullptr;
    } else if (tag.name == "volume" && !package.config.empty()) {
      const auto first = tag.attribute("firstid") ? whole_number_of(*tag.attribute("firstid")) : std::nullopt;
      const auto last = tag.attribute("lastid") ? whole_number_of(*tag.attribute("lastid")) : std::nullopt;
      if (!first || !last) fault = "a volume without its triangles";
      package.config.back().volumes.push_back({first.value_or(0), last.value_or(0), {}});
      volume = &package.config.back().volumes.back();
    } else if (tag.name == "metadata" && !package.config.empty()) {
      if (text("type") == "volume" && volume != nullptr) {
        volume->metadata[text("key")] = text("value");
      } else if (text("type") == "object") {
        package.config.back().metadata[text("key")] = text("value");
      }
    }
  });
  // The config is read even when the model had a fault; that first fault is the one that stays.
  if (package.fault.empty()) package.fault = xml_fault.empty() ? fault : "config: " + xml_fault;
}

inline threemf_package read_threemf(std::string_view bytes) {
  threemf_package package;
  package.zip = read_zip_entries(bytes);
  if (!package.zip.fault.empty()) {
    package.fault = package.zip.fault;
    return package;
  }
  // These two parts have fixed names in the package format. The rest is found from them: the
  // relationships name the start part, and the content types are left for check_threemf to
  // compare.
  const zip_entry* types = package.zip.find("[Content_Types].xml");
  const zip_entry* rels = package.zip.find("_rels/.rels");
  if (types == nullptr || rels == nullptr) {
    package.fault = "no content types or no package relationships";
    return package;
  }
  package.fault = scan_xml(types->content, [&](const xml_tag& tag, size_t) {
    if (tag.name == "Default" && !tag.closing) {
      package.content_types[std::string(tag.attribute("Extension").value_or(""))] =
          std::string(tag.attribute("ContentType").value_or(""));
    }
  });
  if (!package.fault.empty()) return package;
  package.fault = scan_xml(rels->content, [&](const xml_tag& tag, size_t) {
    if (tag.name == "Relationship" && !tag.closing && tag.attribute("Type") == start_part_type) {
      package.start_part = std::string(tag.attribute("Target").value_or(""));
    }
  });
  if (!package.fault.empty()) return package;
  // Part names begin with a slash and zip names do not: the target /3D/3dmodel.model is looked up
  // as 3D/3dmodel.model. A target without the slash is reported as missing.
  const zip_entry* model =
      package.start_part.starts_with("/") ? package.zip.find(package.start_part.substr(1)) : nullptr;
  if (model == nullptr) {
    package.fault = "the start part " + package.start_part + " is missing";
    return package;
  }
  read_model(package, model->content);
  // The config is optional for reading; has_config tells whether there was one.
  if (const zip_entry* config = package.zip.find("Metadata/Slic3r_PE_model.config")) {
    read_config(package, config->content);
  }
  return package;
}

// ---- The package against the mesh it holds ---------------------------------

// A colour as the colour groups write it (#RRGGBB) or as names hold it.
inline std::string colour_value(uint32_t colour) {
  // Room for #, six digits and the closing zero. The mask drops the bits above the 24 of the
  // colour, which could otherwise make more than six digits: 0xff8000 becomes #FF8000.
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", colour & 0xffffff);
  return text;
}
inline std::string colour_name(uint32_t colour) {
  // The same colour with lower-case digits, so 0xff8000 becomes quiltra_ff8000: 14 characters and
  // the closing zero.
  char text[16];
  std::snprintf(text, sizeof text, "quiltra_%06x", colour & 0xffffff);
  return text;
}

// The first way the package in bytes fails to hold mesh as quiltra writes
// it, or empty: the four parts, deflated and dated 1980-01-01 without zip64
// fields where they are small; the object in millimetres, its vertices the
// mesh's moved to the origin, its triangles part by part, each part's with
// its colour; one build item; a volume in the config for each part.
inline std::string check_threemf(std::string_view bytes, const quiltra::triangle_mesh& mesh) {
  // Not const, as the lookups with [] below add an empty entry for an extension that is missing,
  // which then compares as a wrong type.
  threemf_package package = read_threemf(bytes);
  if (!package.fault.empty()) return package.fault;
  // Every part has a content type, by its extension.
  for (const zip_entry& e : package.zip.entries) {
    // The extension is what follows the last dot, so _rels/.rels has the extension rels.
    const size_t dot = e.name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : e.name.substr(dot + 1);
    if (e.name != "[Content_Types].xml" && !package.content_types.contains(extension)) {
      return e.name + " has no content type";
    }
  }
  if (package.content_types["model"] != model_content_type ||
      package.content_types["rels"] != relationships_content_type) {
    return "the model or the relationships have the wrong content type";
  }
  std::vector<std::string> names;
  const std::vector<local_header> headers = local_headers(bytes);
  // Equal counts let headers[k] and entries[k] be taken as the same entry: read_zip has already
  // found the directory's order to be the order in the file.
  if (headers.size() != package.zip.entries.size()) return "local headers that do not follow each other";
  for (size_t k = 0; k < headers.size(); ++k) {
    const zip_entry& e = package.zip.entries[k];
    names.push_back(e.name);
    if (e.method != 8) return e.name + " is not deflated";
    if ((e.flags & 8) != 0) return e.name + " has a data descriptor: its header was not filled in";
    // The date is in the high half, 0x0021: year 0 counted from 1980, month 1 (1 << 5) and day 1.
    // The low half is the time, 0 for midnight.
    if (e.dos_time != 0x00210000) return e.name + " is not dated 1980-01-01 00:00";
    // Version 20 stands for 2.0, which deflate asks for; zip64 would ask for more. Entries from
    // 0xfffff000 bytes up are let off, as they come close to the 32-bit limit.
    if (e.uncompressed_size < 0xfffff000 &&
        (e.version_needed != 20 || e.zip64 || headers[k].version_needed != 20 || !headers[k].extra.empty())) {
      return e.name + " has zip64 fields it does not need";
    }
  }
  if (names != std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "3D/3dmodel.model",
                                        "Metadata/Slic3r_PE_model.config"}) {
    return "not the four parts in order";
  }
  if (package.unit != "millimeter") return "the unit is " + package.unit;

  // A mesh without parts is checked as one part over all its triangles, so the loops below serve
  // both cases; coloured tells them apart where colours matter.
  const quiltra::mesh_part whole{0, static_cast<uint32_t>(mesh.triangles.size()), 0};
  const bool coloured = !mesh.parts.empty();
  const std::vector<quiltra::mesh_part> parts =
      coloured ? mesh.parts : std::vector<quiltra::mesh_part>{whole};
  if (package.materials_declared != coloured) return "the materials namespace is declared wrongly";
  // A mesh without triangles still has the four parts of the package, but no object, build item or
  // config object in them.
  if (mesh.triangles.empty()) {
    if (!package.objects.empty() || !package.items.empty()) return "an object without triangles";
    if (package.config.size() != 0) return "a config object without triangles";
    return {};
  }
  if (package.objects.size() != 1) return "not one object";
  const threemf_package::object& object = package.objects[0];
  if (object.type != "model") return "the object's type is " + object.type;
  if (package.items.size() != 1 || package.items[0].object_id != object.id ||
      package.items[0].transformed) {
    return "not one build item of the object, in place";
  }

  // Comes before the vertices are compared, since a coordinate that is not exact was stored as 0
  // and could look right by chance.
  if (!object.exact) return "a coordinate that is not a whole number of 1/256";
  if (object.vertices.size() != mesh.vertices.size()) return "not the mesh's vertices";
  // The lowest value of each axis by itself, so low need not be a vertex of the mesh. With x from
  // -256 to 512 the written x must run from 0 to 768.
  quiltra::mesh_vertex low = mesh.vertices.empty() ? quiltra::mesh_vertex{} : mesh.vertices[0];
  for (const quiltra::mesh_vertex& v : mesh.vertices) {
    low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
  }
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const quiltra::mesh_vertex& m = mesh.vertices[i];
    const quiltra::mesh_vertex& w = object.vertices[i];
    if (w.x != m.x - low.x || w.y != m.y - low.y || w.z != m.z - low.z) {
      return "vertex " + std::to_string(i) + " is not the mesh's moved to the origin";
    }
  }

  // Triangles part by part, each naming its part's colour group, which
  // holds that colour alone; the object's default is the first part's.
  if (object.gradients) return "a triangle with more than one property";
  std::vector<std::string> groups;
  // Groups are found by their colour and not by their id, so the ids are free to be anything.
  // groups[k] then holds the id that the triangles of part k must name.
  for (size_t k = 0; k < parts.size() && coloured; ++k) {
    const auto group = std::find_if(package.colour_groups.begin(), package.colour_groups.end(),
                                    [&](const auto& g) { return g.second.size() == 1 &&
                                        g.second[0] == colour_value(parts[k].colour); });
    if (group == package.colour_groups.end()) return "no colour group of part " + std::to_string(k) + "'s colour";
    groups.push_back(group->first);
  }
  if (coloured) {
    // A group that no part accounts for would otherwise go unnoticed. After this loop groups has
    // one id for each part, so groups[0] exists.
    if (package.colour_groups.size() != parts.size()) return "not a colour group a part";
    if (object.pid != groups[0] || object.pindex != uint64_t{0}) {
      return "the object's default colour is not the first part's";
    }
  } else if (object.pid || object.pindex || !package.colour_groups.empty()) {
    return "colours without parts";
  }
  // Counts through the package's triangles across the parts, while the mesh's are reached from
  // each part's first_triangle. The package must therefore follow the order of the parts, even
  // where their ranges lie in another order in the mesh.
  size_t written = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    for (uint32_t t = 0; t < parts[k].triangle_count; ++t, ++written) {
      if (written >= object.triangles.size()) return "fewer triangles than the mesh";
      const quiltra::mesh_triangle& m = mesh.triangles[parts[k].first_triangle + t];
      const quiltra::mesh_triangle& w = object.triangles[written];
      // The indices can be compared as they are, since the vertices were found above to be in the
      // mesh's order. The corners must match in their order too, which fixes the side a triangle
      // faces.
      if (w.v[0] != m.v[0] || w.v[1] != m.v[1] || w.v[2] != m.v[2]) {
        return "triangle " + std::to_string(written) + " is not the mesh's";
      }
      const bool names_its_colour = coloured ? object.triangle_pid[written] == groups[k] && object.p1[written] == uint64_t{0}
                                             : !object.triangle_pid[written] && !object.p1[written];
      if (!names_its_colour) return "triangle " + std::to_string(written) + " does not name its part's colour";
    }
  }
  if (written != object.triangles.size()) return "more triangles than the mesh";

  // PrusaSlicer's volumes: the parts' ranges, names and extruders.
  if (package.config.size() != 1 || package.config[0].id != object.id) {
    return "not one config object for the object";
  }
  const std::vector<config_volume>& volumes = package.config[0].volumes;
  uint64_t first = 0;
  size_t v = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    // An empty part has no volume, as a range with both ends included cannot say zero triangles.
    // The part still counts for the extruder: parts of 2, 0 and 3 triangles give the volumes 0 to
    // 1 on extruder 1 and 2 to 4 on extruder 3.
    if (parts[k].triangle_count == 0) continue;
    if (v >= volumes.size()) return "fewer volumes than parts";
    const config_volume& volume = volumes[v++];
    const std::string name =
        coloured ? colour_name(parts[k].colour) : "quiltra_object";
    if (volume.first != first || volume.last != first + parts[k].triangle_count - 1) {
      return "volume " + name + " is not its part's triangles";
    }
    const auto says = [&](const char* key) {
      const auto found = volume.metadata.find(key);
      // A key that is not there reads as (none), which matches none of the values asked for below.
      return found == volume.metadata.end() ? std::string("(none)") : found->second;
    };
    if (says("name") != name || says("extruder") != std::to_string(k + 1) ||
        says("volume_type") != "ModelPart") {
      return "volume " + name + " is not named, typed or on its extruder as its part";
    }
    first += parts[k].triangle_count;
  }
  if (v != volumes.size()) return "more volumes than parts";
  return {};
}

}  // namespace quiltra_test
