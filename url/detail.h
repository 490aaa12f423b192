// Internals shared by the URL parser, the host parser and the form-encoding code: the
// percent-encode sets as one table of bit flags, and the host parser's entry point.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "url/url.h"

namespace tpn::url::detail {

// The fragment, query and special-query sets extend the C0-control set; the path set extends
// the query set, and the userinfo, component and form sets each extend the one before.
enum EncodeSet : uint8_t {
  kC0Control = 1,
  kFragment = 2,
  kQuery = 4,
  kSpecialQuery = 8,
  kPath = 16,
  kUserinfo = 32,
  kComponent = 64,
  kForm = 128,
};

constexpr std::array<uint8_t, 256> make_encode_table() {
  std::array<uint8_t, 256> t{};
  auto add = [&t](std::string_view chars, uint8_t flags) {
    for (char c : chars) t[static_cast<unsigned char>(c)] |= flags;
  };
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b > 0x7e) t[b] = 0xff;
  }
  const uint8_t frag_up = kFragment;
  const uint8_t query_up = kQuery | kSpecialQuery | kPath | kUserinfo | kComponent | kForm;
  const uint8_t path_up = kPath | kUserinfo | kComponent | kForm;
  const uint8_t userinfo_up = kUserinfo | kComponent | kForm;
  const uint8_t component_up = kComponent | kForm;
  add(" \"<>`", frag_up);
  add(" \"#<>", query_up);
  add("'", kSpecialQuery);
  add("?^`{}", path_up);
  add("/:;=@[\\]^|", userinfo_up);
  add("$%&+,", component_up);
  add("!'()~", kForm);
  return t;
}

inline constexpr std::array<uint8_t, 256> kEncodeTable = make_encode_table();

inline bool in_set(unsigned char c, uint8_t set) {
  return (kEncodeTable[c] & set) != 0;
}

inline constexpr char kHexUpper[] = "0123456789ABCDEF";

// An output buffer over a std::string whose appends inline: libstdc++ keeps
// std::string::push_back out of line, which made single-byte appends dominate parsing. The
// string is grown ahead (its size is the capacity) and cut to length by finish().
class Buf {
 public:
  explicit Buf(std::string& s) : s_(s), len_(s.size()) {}
  void reserve(size_t n) {
    if (n > s_.size()) s_.resize(n);
  }
  void push_back(char c) {
    if (len_ == s_.size()) grow_slow(1);
    s_[len_++] = c;
  }
  void append(const char* p, size_t n) {
    if (len_ + n > s_.size()) grow_slow(n);
    if (n != 0) std::memcpy(&s_[len_], p, n);
    len_ += n;
  }
  void append(std::string_view v) { append(v.data(), v.size()); }
  void append(const std::string& v, size_t pos, size_t n) { append(v.data() + pos, n); }
  void assign(const std::string& v, size_t pos, size_t n) {
    len_ = 0;
    append(v, pos, n);
  }
  // Shrinks, or grows with zero bytes.
  void resize(size_t n) {
    if (n > len_) {
      grow(n - len_);
      std::memset(&s_[len_], 0, n - len_);
    }
    len_ = n;
  }
  void insert(size_t pos, std::string_view v) {
    grow(v.size());
    std::memmove(&s_[pos + v.size()], &s_[pos], len_ - pos);
    std::memcpy(&s_[pos], v.data(), v.size());
    len_ += v.size();
  }
  size_t rfind(char c) const {
    for (size_t i = len_; i > 0; --i) {
      if (s_[i - 1] == c) return i - 1;
    }
    return std::string::npos;
  }
  size_t size() const { return len_; }
  char* data() { return s_.data(); }
  const char* data() const { return s_.data(); }
  char& operator[](size_t i) { return s_[i]; }
  char operator[](size_t i) const { return s_[i]; }
  std::string_view view() const { return std::string_view(s_.data(), len_); }
  void finish() { s_.resize(len_); }

 private:
  void grow(size_t extra) {
    if (len_ + extra > s_.size()) grow_slow(extra);
  }
  __attribute__((noinline)) void grow_slow(size_t extra) {
    s_.resize(std::max(len_ + extra, s_.size() * 2 + 32));
  }
  std::string& s_;
  size_t len_;
};

template <class Out>
inline void append_escape(Out& out, unsigned char c) {
  const char esc[3] = {'%', kHexUpper[c >> 4], kHexUpper[c & 15]};
  out.append(esc, 3);
}

// Appends `text` with every byte of `set` percent-encoded. Returns true if anything was encoded.
template <class Out>
inline bool append_encoded(Out& out, std::string_view text, uint8_t set) {
  bool changed = false;
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (in_set(c, set)) {
      out.append(text.data() + run, i - run);
      append_escape(out, c);
      run = i + 1;
      changed = true;
    }
  }
  out.append(text.data() + run, text.size() - run);
  return changed;
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool is_ascii_alpha(char c) {
  return static_cast<unsigned char>((c | 0x20) - 'a') < 26;
}
inline bool is_ascii_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

// Replaces ill-formed UTF-8 sequences with U+FFFD (maximal subparts, as the Encoding
// Standard's decoder does). Returns false when `text` is already well formed.
bool sanitize_utf8(std::string_view text, std::string& out);

// Parses a host and appends its serialisation to `out`. `special` selects the domain path
// (percent-decoding, domain to ASCII, IPv4) over the opaque-host path. Returns the kind of
// host, or kNone on failure (with `out` unchanged).
HostKind parse_host(std::string_view input, bool special, Buf& out);

}  // namespace tpn::url::detail
