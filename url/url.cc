// The basic URL parser. It runs the Standard's state machine but writes the serialisation
// directly: components are produced in href order (scheme, credentials, host, port, path,
// query, fragment), so the parser appends to one string and records offsets, and path
// segments are pushed and popped at its end. Copies from a base URL are copies of its href.
#include <charconv>
#include <cstring>

#include "url/detail.h"

namespace tpn::url {

using namespace detail;

namespace {

enum class Scheme : uint8_t { kOther, kHttp, kHttps, kWs, kWss, kFtp, kFile };

// The length picks the few names worth comparing. Comparison is case-sensitive, so the scheme must
// already be in lower case, as run writes it.
Scheme scheme_of(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "ws" ? Scheme::kWs : Scheme::kOther;
    case 3:
      return s == "wss" ? Scheme::kWss : s == "ftp" ? Scheme::kFtp : Scheme::kOther;
    case 4:
      return s == "http" ? Scheme::kHttp : s == "file" ? Scheme::kFile : Scheme::kOther;
    case 5:
      return s == "https" ? Scheme::kHttps : Scheme::kOther;
    default:
      return Scheme::kOther;
  }
}

int default_port(Scheme s) {
  switch (s) {
    case Scheme::kHttp:
    case Scheme::kWs:
      return 80;
    case Scheme::kHttps:
    case Scheme::kWss:
      return 443;
    case Scheme::kFtp:
      return 21;
    default:
      // The -1 equals no parsed port, so for file and unknown schemes a given port is always
      // written.
      return -1;
  }
}

bool is_scheme_char(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The letter pair must end the text or be followed by a delimiter: "C:" and "C|/x" count, while
// "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_ascii_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Reads three bytes from i without a bounds check, so callers test the length first, as the two
// functions below do.
bool is_dot_escape(std::string_view s, size_t i) {
  return s[i] == '%' && s[i + 1] == '2' && (s[i + 2] == 'e' || s[i + 2] == 'E');
}

bool is_single_dot(std::string_view s) {
  return (s.size() == 1 && s[0] == '.') || (s.size() == 3 && is_dot_escape(s, 0));
}

bool is_double_dot(std::string_view s) {
  // The lengths cover each mix of plain and escaped dots: ".." has 2 bytes, ".%2e" and "%2e." have
  // 4, and "%2e%2e" has 6.
  switch (s.size()) {
    case 2:
      return s[0] == '.' && s[1] == '.';
    case 4:
      return (s[0] == '.' && is_dot_escape(s, 1)) || (is_dot_escape(s, 0) && s[3] == '.');
    case 6:
      return is_dot_escape(s, 0) && is_dot_escape(s, 3);
    default:
      return false;
  }
}

// Each state stands for a position in the input and decides what may come next. Scheme parsing has
// no state of its own, since run does it before the loop, and kDone finishes the href and ends the
// loop.
enum class State : uint8_t {
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
  kDone,
};

// State of one parse. Text goes to out, which writes into url.href_, while offsets go straight
// into url, so each offset has to be taken from out.size() at the moment its component starts or
// ends. base may be null, and the input and base must outlive the parser.
struct Parser {
  std::string_view in;
  const Url* base;
  Url& url;
  Buf out;
  Scheme scheme = Scheme::kOther;
  bool special = false;

  Parser(std::string_view input, const Url* b, Url& u) : in(input), base(b), url(u), out(u.href_) {}

  bool base_is_file() const { return base != nullptr && base->scheme() == "file"; }

  // Everything from base between its scheme and its path: "//", credentials, host, port.
  // The scheme already written must equal the base's, so the offsets carry over as they are.
  void copy_base_authority() {
    out.resize(url.scheme_end_ + 1);
    if (base->has_host()) {
      out.append(base->href_, base->scheme_end_ + 1, base->path_start_ - base->scheme_end_ - 1);
    }
    url.username_end_ = base->username_end_;
    url.host_start_ = base->host_start_;
    url.host_end_ = base->host_end_;
    url.port_ = base->port_;
    url.host_kind_ = base->host_kind_;
    // Taken from the output rather than from the base, because a base without a host may have "/."
    // between its scheme and its path, and that part is not copied.
    url.path_start_ = static_cast<uint32_t>(out.size());
  }

  void copy_base_path() {
    const uint32_t end = base->query_start_ != Url::kAbsent ? base->query_start_
                                                            : base->href_without_fragment().size();
    out.append(base->href_, base->path_start_, end - base->path_start_);
  }

  void copy_base_query() {
    if (base->query_start_ == Url::kAbsent) return;
    // The copied text includes the '?', so the offset is recorded before it is appended, as the
    // kQuery state does for a new query.
    url.query_start_ = static_cast<uint32_t>(out.size());
    const size_t end = base->href_without_fragment().size();
    out.append(base->href_, base->query_start_, end - base->query_start_);
  }

  void shorten_path() {
    const size_t ps = url.path_start_;
    // A path that is only a drive letter, such as "/C:", is never shortened, so ".." cannot climb
    // above the drive. Testing ':' is enough because path rewrites "C|" to "C:".
    if (scheme == Scheme::kFile && out.size() - ps == 3 && out[ps] == '/' &&
        is_ascii_alpha(out[ps + 1]) && out[ps + 2] == ':')
      return;
    const size_t last = out.rfind('/');
    // Removes the last segment with its slash: "/a/b" becomes "/a", and "/a" becomes empty. The
    // test against ps keeps the slashes of the authority in front of the path from being taken for
    // path slashes.
    if (last != std::string::npos && last >= ps) out.resize(last);
  }

  bool is_terminator(char c) const {
    return c == '/' || c == '?' || c == '#' || (special && c == '\\');
  }

  void set_scheme(std::string_view lower_scheme) {
    scheme = scheme_of(lower_scheme);
    special = scheme != Scheme::kOther;
    url.special_ = special;
    url.scheme_end_ = static_cast<uint32_t>(lower_scheme.size());
    // All offsets start just after the ':', which is right for a URL without a host; the states
    // that write an authority move them later. Because they are overwritten here, offsets taken
    // from a base must be set after this call.
    url.username_end_ = url.host_start_ = url.host_end_ = url.path_start_ = url.scheme_end_ + 1;
  }

  bool run();
  // Returns the next state; p is advanced past what the path consumed.
  // A relative reference that starts neither with a slash nor a scheme: the base's authority
  // and path are copied, then '?' starts a query of its own, '#' or the end keep the base's
  // query, and anything else is a path relative to the base's (kPath: the caller shortens
  // the copied path as its scheme requires).
  State from_base(int c, size_t& p) {
    copy_base_authority();
    copy_base_path();
    if (c == '?') {
      ++p;
      return State::kQuery;
    }
    if (c == '#' || c == -1) {
      copy_base_query();
      if (c == -1) return State::kDone;
      ++p;
      return State::kFragment;
    }
    return State::kPath;
  }

  State path(size_t& p);
};

State Parser::path(size_t& p) {
  const size_t n = in.size();
  // seg is the offset of the slash that opens the current segment. This function writes that slash
  // itself, so a state that saw one in the input skips it before entering kPath.
  size_t seg = out.size();
  out.push_back('/');
  while (true) {
    // Bytes that are neither delimiters nor to be encoded are copied in runs.
    size_t run = p;
    while (run < n) {
      const unsigned char c = static_cast<unsigned char>(in[run]);
      // Both slashes stop the run whatever the scheme is; whether a backslash separates segments
      // is decided below.
      if (in_set(c, kPath) || c == '/' || c == '\\') break;
      ++run;
    }
    out.append(in.data() + p, run - p);
    p = run;
    const int c = p < n ? static_cast<unsigned char>(in[p]) : -1;
    const bool sep = c == '/' || (special && c == '\\');
    if (c == -1 || sep || c == '?' || c == '#') {
      // Dot segments are recognised in the text already written, once the segment is complete, so
      // "%2e" works like a plain dot.
      const std::string_view segment(out.data() + seg + 1, out.size() - seg - 1);
      if (is_double_dot(segment)) {
        // The ".." segment itself is removed first, then the one before it. For "/a/b/../c" the
        // output goes from "/a/b" to "/a", and the separator then opens the next segment. When
        // ".." comes last, a slash is added instead, so "/a/b/.." ends as "/a/".
        out.resize(seg);
        shorten_path();
        if (!sep) out.push_back('/');
      } else if (is_single_dot(segment)) {
        out.resize(seg);
        if (!sep) out.push_back('/');
      } else if (scheme == Scheme::kFile && seg == url.path_start_ &&
                 is_windows_drive_letter(segment)) {
        // Only the first segment of a file path can be a drive letter. seg + 1 is the letter and
        // seg + 2 its ':' or '|', which is written as ':'.
        out[seg + 2] = ':';
      }
      if (sep) {
        ++p;
        seg = out.size();
        out.push_back('/');
        continue;
      }
      if (c == '?') {
        ++p;
        return State::kQuery;
      }
      if (c == '#') {
        ++p;
        return State::kFragment;
      }
      return State::kDone;
    }
    // Only a URL with an unknown scheme gets here with a backslash, since for the others it was a
    // separator above. It is kept as it is.
    if (c == '\\') {
      out.push_back('\\');
    } else {
      append_escape(out, static_cast<unsigned char>(c));
    }
    ++p;
  }
}

bool Parser::run() {
  const size_t n = in.size();
  size_t p = 0;
  State state = State::kNoScheme;
  // Percent-encoding makes at most three bytes of one; hosts grow the buffer when they need to.
  out.reserve(3 * n + (base != nullptr ? base->href_.size() : 0) + 16);

  // Scheme start and scheme states: a scheme is an ASCII letter and scheme characters up to
  // ':'; anything else means there is no scheme and the input is read from the start again.
  if (n > 0 && is_ascii_alpha(in[0])) {
    size_t j = 1;
    while (j < n && is_scheme_char(in[j])) ++j;
    if (j < n && in[j] == ':') {
      for (size_t i = 0; i < j; ++i) out.push_back(ascii_lower(in[i]));
      out.push_back(':');
      // scheme_of and the offsets must be set before the tests below, because url.scheme() and
      // special are read there.
      set_scheme(std::string_view(out.data(), j));
      p = j + 1;
      if (scheme == Scheme::kFile) {
        state = State::kFile;
      } else if (special && base != nullptr && base->scheme() == url.scheme()) {
        state = State::kSpecialRelativeOrAuthority;
      } else if (special) {
        state = State::kSpecialAuthoritySlashes;
      } else if (p < n && in[p] == '/') {
        state = State::kPathOrAuthority;
        ++p;
      } else {
        state = State::kOpaquePath;
      }
    }
  }

  // The end of input is -1, which no byte can equal, so a NUL in the input is not mistaken for the
  // end.
  auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

  while (true) {
    const int c = at(p);
    switch (state) {
      case State::kNoScheme: {
        // Without a scheme a base is required, and a base with an opaque path accepts only a
        // fragment: "#x" works against "mailto:a", "x" does not.
        if (base == nullptr || (base->opaque_path_ && c != '#')) return false;
        out.assign(base->href_, 0, base->scheme_end_ + 1);
        set_scheme(base->scheme());
        if (base->opaque_path_) {
          // The base is copied up to its fragment, so its path and query offsets hold for the new
          // href unchanged.
          out.assign(base->href_, 0, base->href_without_fragment().size());
          url.path_start_ = base->path_start_;
          url.query_start_ = base->query_start_;
          url.opaque_path_ = true;
          ++p;
          state = State::kFragment;
        } else if (scheme != Scheme::kFile) {
          state = State::kRelative;
        } else {
          state = State::kFile;
        }
        break;
      }
      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          p += 2;
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else {
          state = State::kRelative;
        }
        break;
      case State::kPathOrAuthority:
        if (c == '/') {
          ++p;
          state = State::kAuthority;
        } else {
          // The slash was skipped on entry to this state, and path will write it again, so the
          // path starts at the current end of the output.
          url.path_start_ = static_cast<uint32_t>(out.size());
          state = State::kPath;
        }
        break;
      case State::kRelative:
        if (c == '/' || (special && c == '\\')) {
          ++p;
          state = State::kRelativeSlash;
          break;
        }
        state = from_base(c, p);
        // The base's last segment gives way to the new path: "/a/b" with "c" is shortened to "/a",
        // and path then adds "/c".
        if (state == State::kPath) shorten_path();
        break;
      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          ++p;
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          ++p;
          state = State::kAuthority;
        } else {
          copy_base_authority();
          state = State::kPath;
        }
        break;
      case State::kSpecialAuthoritySlashes:
        if (c == '/' && at(p + 1) == '/') p += 2;
        state = State::kSpecialAuthorityIgnoreSlashes;
        break;
      case State::kSpecialAuthorityIgnoreSlashes:
        while (at(p) == '/' || at(p) == '\\') ++p;
        state = State::kAuthority;
        break;
      case State::kAuthority: {
        out.resize(url.scheme_end_ + 1);
        out.append("//");
        size_t end = p;
        while (end < n && !is_terminator(in[end])) ++end;
        const std::string_view authority = in.substr(p, end - p);
        // The last '@' ends the credentials, so earlier ones belong to them, and the first ':'
        // inside splits user name from password.
        const size_t at_sign = authority.rfind('@');
        const size_t username_start = out.size();
        if (at_sign != std::string_view::npos) {
          const std::string_view userinfo = authority.substr(0, at_sign);
          const size_t colon = userinfo.find(':');
          append_encoded(out, userinfo.substr(0, colon), kUserinfo);
          url.username_end_ = static_cast<uint32_t>(out.size());
          // An empty password leaves no ':' behind and fully empty credentials leave no '@':
          // "u:@h" is written as "u@h" and ":@h" as "h". The accessors depend on this, as password
          // looks for a ':' at username_end_.
          if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
            out.push_back(':');
            append_encoded(out, userinfo.substr(colon + 1), kUserinfo);
          }
          if (out.size() > username_start) out.push_back('@');
          p += at_sign + 1;
          if (p == end) return false;  // credentials but no host
        } else {
          url.username_end_ = static_cast<uint32_t>(out.size());
        }
        url.host_start_ = static_cast<uint32_t>(out.size());
        state = State::kHost;
        break;
      }
      case State::kHost: {
        size_t j = p;
        bool brackets = false;
        while (j < n) {
          const char ch = in[j];
          // A ':' inside brackets belongs to an IPv6 address; outside them it starts the port, as
          // in "[::1]:81".
          if ((ch == ':' && !brackets) || is_terminator(ch)) break;
          if (ch == '[') brackets = true;
          if (ch == ']') brackets = false;
          ++j;
        }
        const std::string_view buffer = in.substr(p, j - p);
        const bool port_follows = j < n && in[j] == ':';
        if (buffer.empty() && (port_follows || special)) return false;
        const HostKind kind = parse_host(buffer, special, out);
        if (kind == HostKind::kNone) return false;
        url.host_kind_ = kind;
        url.host_end_ = static_cast<uint32_t>(out.size());
        p = port_follows ? j + 1 : j;
        state = port_follows ? State::kPort : State::kPathStart;
        break;
      }
      case State::kPort: {
        size_t j = p;
        uint32_t value = 0;
        while (j < n && is_ascii_digit(in[j])) {
          value = value * 10 + static_cast<uint32_t>(in[j] - '0');
          // Checking after each digit keeps value from overflowing on long input. Leading zeros
          // are harmless: "00080" is 80.
          if (value > 65535) return false;
          ++j;
        }
        if (j < n && !is_terminator(in[j])) return false;
        if (j > p && static_cast<int>(value) != default_port(scheme)) {
          out.push_back(':');
          char digits[8];
          const auto res = std::to_chars(digits, digits + sizeof digits, value);
          out.append(digits, static_cast<size_t>(res.ptr - digits));
          url.port_ = static_cast<int32_t>(value);
        }
        p = j;
        state = State::kPathStart;
        break;
      }
      case State::kFile: {
        // A file URL gets "//" and an empty host at once, and the later states replace them only
        // when a host or a file base says otherwise.
        out.resize(url.scheme_end_ + 1);
        out.append("//");
        url.username_end_ = url.host_start_ = url.host_end_ = static_cast<uint32_t>(out.size());
        url.host_kind_ = HostKind::kEmpty;
        url.path_start_ = static_cast<uint32_t>(out.size());
        if (c == '/' || c == '\\') {
          ++p;
          state = State::kFileSlash;
        } else if (base_is_file()) {
          state = from_base(c, p);
          if (state == State::kPath) {
            if (!starts_with_windows_drive_letter(in.substr(p))) {
              shorten_path();
            } else {
              out.resize(url.path_start_);
            }
          }
        } else {
          state = State::kPath;
        }
        break;
      }
      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          ++p;
          state = State::kFileHost;
          break;
        }
        if (base_is_file()) {
          copy_base_authority();
          const std::string_view base_path = base->pathname();
          if (!starts_with_windows_drive_letter(in.substr(p)) && base_path.size() >= 3 &&
              is_ascii_alpha(base_path[1]) && base_path[2] == ':' &&
              (base_path.size() == 3 || base_path[3] == '/')) {
            out.append(base_path.substr(0, 3));
          }
        }
        state = State::kPath;
        break;
      case State::kFileHost: {
        size_t j = p;
        while (j < n && in[j] != '/' && in[j] != '\\' && in[j] != '?' && in[j] != '#') ++j;
        const std::string_view buffer = in.substr(p, j - p);
        if (is_windows_drive_letter(buffer)) {
          // The drive letter is the path's first segment, not a host.
          state = State::kPath;
          break;
        }
        if (!buffer.empty()) {
          // The buffer is not split at ':' or '@', so a port or credentials end up in the host
          // text and make parse_host fail.
          const HostKind kind = parse_host(buffer, true, out);
          if (kind == HostKind::kNone) return false;
          url.host_kind_ = kind;
          // The comparison uses the parsed host, which is already lower-cased, so "LOCALHOST" is
          // emptied as well.
          if (out.view().substr(url.host_start_) == "localhost") {
            out.resize(url.host_start_);
            url.host_kind_ = HostKind::kEmpty;
          }
          url.host_end_ = static_cast<uint32_t>(out.size());
        }
        p = j;
        state = State::kPathStart;
        break;
      }
      case State::kPathStart:
        url.path_start_ = static_cast<uint32_t>(out.size());
        if (special) {
          if (c == '/' || c == '\\') ++p;
          state = State::kPath;
        } else if (c == '?') {
          ++p;
          state = State::kQuery;
        } else if (c == '#') {
          ++p;
          state = State::kFragment;
        } else if (c != -1) {
          if (c == '/') ++p;
          state = State::kPath;
        } else {
          state = State::kDone;
        }
        break;
      case State::kPath:
        state = path(p);
        break;
      case State::kOpaquePath: {
        url.opaque_path_ = true;
        url.path_start_ = static_cast<uint32_t>(out.size());
        state = State::kDone;
        while (p < n) {
          const unsigned char ch = static_cast<unsigned char>(in[p]);
          if (ch == '?' || ch == '#') {
            ++p;
            state = ch == '?' ? State::kQuery : State::kFragment;
            break;
          }
          if (ch == ' ') {
            const int next = at(p + 1);
            // Only the space directly before '?' or '#' is escaped: "a:b  ?q" with two spaces
            // keeps the first and writes "%20" for the second.
            if (next == '?' || next == '#') {
              out.append("%20");
            } else {
              out.push_back(' ');
            }
          } else if (in_set(ch, kC0Control)) {
            append_escape(out, ch);
          } else {
            out.push_back(static_cast<char>(ch));
          }
          ++p;
        }
        break;
      }
      case State::kQuery: {
        url.query_start_ = static_cast<uint32_t>(out.size());
        // The '?' is written even for an empty query, which lets query() tell "/p?" from "/p".
        out.push_back('?');
        size_t j = p;
        while (j < n && in[j] != '#') ++j;
        append_encoded(out, in.substr(p, j - p), special ? kSpecialQuery : kQuery);
        if (j < n) {
          p = j + 1;
          state = State::kFragment;
        } else {
          state = State::kDone;
        }
        break;
      }
      case State::kFragment:
        url.fragment_start_ = static_cast<uint32_t>(out.size());
        out.push_back('#');
        append_encoded(out, in.substr(std::min(p, n)), kFragment);
        state = State::kDone;
        break;
      case State::kDone: {
        // The buffer must be finished before href_ is used as a string below.
        out.finish();
        // A path that starts with an empty segment and has no host would read as a host:
        // "/." keeps it a path.
        const size_t ps = url.path_start_;
        std::string& href = url.href_;
        if (url.host_kind_ == HostKind::kNone && !url.opaque_path_ && href.size() >= ps + 2 &&
            href[ps] == '/' && href[ps + 1] == '/') {
          href.insert(ps, "/.");
          url.path_start_ += 2;
          if (url.query_start_ != Url::kAbsent) url.query_start_ += 2;
          if (url.fragment_start_ != Url::kAbsent) url.fragment_start_ += 2;
        }
        return true;
      }
    }
  }
}

// Trims C0 controls and spaces at both ends, drops tabs and newlines, and replaces ill-formed
// UTF-8. Returns the text to parse; `storage` holds it when it had to change.
std::string_view prepare_input(std::string_view input, std::string& storage) {
  size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  input = input.substr(b, e - b);
  // Eight bytes at a time: any byte with the high bit set, and any tab, LF or CR.
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  auto has_byte = [](uint64_t w, uint8_t byte) {
    // The XOR turns each byte equal to the wanted one into zero, and the next line sets a high bit
    // for a zero byte. Only whether the result is zero matters, so byte order plays no part.
    const uint64_t x = w ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHigh;  // non-zero when some byte equals `byte`
  };
  uint64_t high_bits = 0;
  uint64_t tab_bits = 0;
  size_t i = 0;
  for (; i + 8 <= input.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, input.data() + i, 8);
    high_bits |= w;
    tab_bits |= has_byte(w, '\t') | has_byte(w, '\n') | has_byte(w, '\r');
  }
  bool tabs = tab_bits != 0;
  for (; i < input.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(input[i]);
    high_bits |= c;
    tabs = tabs || c == '\t' || c == '\n' || c == '\r';
  }
  const bool high = (high_bits & kHigh) != 0;
  if (tabs) {
    storage.reserve(input.size());
    // Tabs and newlines go first because removing one can join the bytes of a character: C3, tab,
    // A9 becomes a well-formed C3 A9, which the UTF-8 check must see whole.
    for (char ch : input) {
      if (ch != '\t' && ch != '\n' && ch != '\r') storage.push_back(ch);
    }
    input = storage;
  }
  if (high) {
    // input may already be a view of storage, so the repaired text is built apart. After the swap
    // the old view is no longer valid and is set anew.
    std::string clean;
    if (sanitize_utf8(input, clean)) {
      storage.swap(clean);
      input = storage;
    }
  }
  return input;
}

}  // namespace

std::optional<Url> parse(std::string_view input, const Url* base) {
  // The limit is checked before any work, as offsets are stored in 32 bits and encoding can triple
  // the input.
  if (input.size() > kMaxInput) return std::nullopt;
  std::string storage;
  const std::string_view prepared = prepare_input(input, storage);
  // The parser holds a reference to the Url inside the optional, which must stay where it is until
  // run returns. A failed run leaves it half filled, and it is dropped.
  std::optional<Url> url(std::in_place);
  Parser parser(prepared, base, *url);
  if (!parser.run()) return std::nullopt;
  return url;
}

std::optional<Url> parse(std::string_view input, const Url& base) {
  return parse(input, &base);
}

std::optional<Url> parse(std::string_view input, std::string_view base) {
  // A base that does not parse fails the call even when input is a complete URL. The parsed base
  // may die on return, since the result holds its own copy of what it took.
  const std::optional<Url> parsed_base = parse(base);
  if (!parsed_base) return std::nullopt;
  return parse(input, &*parsed_base);
}

bool can_parse(std::string_view input, const Url* base) {
  return parse(input, base).has_value();
}

std::string_view Url::username() const {
  if (!has_host()) return {};
  // The 3 covers "://". The text is returned as it stands in the href, with its escapes.
  return sub(scheme_end_ + 3, username_end_ - scheme_end_ - 3);
}

std::string_view Url::password() const {
  if (!has_host() || username_end_ >= host_start_ || href_[username_end_] != ':') return {};
  return sub(username_end_ + 1, host_start_ - username_end_ - 2);
}

std::string_view Url::port() const {
  if (port_ < 0) return {};
  return sub(host_end_ + 1, path_start_ - host_end_ - 1);
}

std::optional<uint16_t> Url::port_number() const {
  if (port_ < 0) return std::nullopt;
  return static_cast<uint16_t>(port_);
}

std::string_view Url::pathname() const {
  const uint32_t end = query_start_ != kAbsent ? query_start_ : query_end();
  return sub(path_start_, end - path_start_);
}

std::string_view Url::search() const {
  if (query_start_ == kAbsent) return {};
  const std::string_view s = sub(query_start_, query_end() - query_start_);
  // A lone '?' gives an empty result, the same as no query; query() keeps the two apart. hash()
  // and fragment() differ in the same way.
  return s.size() > 1 ? s : std::string_view{};
}

std::optional<std::string_view> Url::query() const {
  if (query_start_ == kAbsent) return std::nullopt;
  return sub(query_start_ + 1, query_end() - query_start_ - 1);
}

std::string_view Url::hash() const {
  if (fragment_start_ == kAbsent || fragment_start_ + 1 == href_.size()) return {};
  return sub(fragment_start_, std::string_view::npos);
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_start_ == kAbsent) return std::nullopt;
  return sub(fragment_start_ + 1, std::string_view::npos);
}

std::string Url::origin() const {
  const Scheme s = scheme_of(scheme());
  if (s != Scheme::kOther && s != Scheme::kFile) {
    std::string o;
    o.reserve(path_start_);
    o.append(href_, 0, scheme_end_ + 1);
    o.append("//");
    o.append(host());
    return o;
  }
  if (scheme() == "blob") {
    const std::optional<Url> inner = parse(pathname());
    if (inner) {
      const std::string_view is = inner->scheme();
      if (is == "http" || is == "https") return inner->origin();
    }
  }
  return "null";
}

}  // namespace tpn::url
