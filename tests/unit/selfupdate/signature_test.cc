/*
 * Checks the in-memory verification of a release: real signatures are made by the key fixture,
 * then damaged in one place at a time, and the verdict or error text is compared. A manifest's
 * signature is the base64 of a four-line text file, two lines of which are base64 again, so the
 * helpers unwrap it, change a line and wrap it up again. This lets a fault reach the intended step
 * instead of failing at the outer decoding. The suite shares one release file, written after the
 * keys exist; public keys and the reading of the signed version are tested at the end.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>

#include "app/build_info.h"
#include "selfupdate/signature.h"
#include "tests/unit/selfupdate/keys_fixture.h"

namespace {

using namespace tpn::selfupdate;
using tpn::Status;
using tpn::test::bytes_of;
using tpn::test::KeyPair;
using tpn::test::TempDir;

// Base64 decodes to fewer bytes than it has characters, so a buffer of the text's size is enough
// and is cut to the real length afterwards. With no end pointer given, libsodium fails unless the
// whole text is consumed, so trailing rubbish fails the test too.
std::string b64decode(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                              text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(len);
  return out;
}

// Only lines ended by a newline are returned: "a\nb" gives just "a". Together with join_lines this
// restores a file exactly if it ends with a newline.
std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto nl = file.find('\n'); nl != std::string::npos; nl = file.find('\n', start)) {
    lines.push_back(file.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Edits the signature file inside a manifest "signature" text and wraps it again.
std::string edit_file(const std::string& sig_b64,
                      const std::function<void(std::vector<std::string>&)>& edit) {
  auto lines = lines_of(b64decode(sig_b64));
  edit(lines);
  return base64_encode(join_lines(lines));
}

// Flips one bit of byte `offset` of the binary payload on line `line`.
std::string flip_payload(const std::string& sig_b64, int line, std::size_t offset) {
  return edit_file(sig_b64, [&](std::vector<std::string>& lines) {
    std::string raw = b64decode(lines[line]);
    raw[offset] = static_cast<char>(raw[offset] ^ 0x01);
    lines[line] = base64_encode(raw);
  });
}

class Signatures : public tpn::test::WithTestKeys {
 protected:
  static void SetUpTestSuite() {
    // Has to come first: this function hides the base class's, which would otherwise not run, and
    // dir_ is needed for the path below.
    WithTestKeys::SetUpTestSuite();
    file_ = dir_->path / "release.exe";
    tpn::test::write_file(file_, content());
  }
  // 21 bytes followed by 5000 "x", so 5021 in all. The file on disk and the data passed to check()
  // both come from here and must stay equal, or good signatures would be refused.
  static std::string content() { return "MZ release bytes \x01\x02\x03 " + std::string(5000, 'x'); }
  static Status check(const std::string& sig, std::string_view version = "1.2.4",
                      const std::string& data = content()) {
    return verify_release(key_->public_key, sig, bytes_of(data), version);
  }
  // The assertion ends only this helper, not the calling test, so the remaining expectations there
  // still run.
  static void expect_error(const Status& st, const std::string& part) {
    ASSERT_FALSE(st) << "accepted; expected: " << part;
    EXPECT_NE(st.error().description.find(part), std::string::npos) << st.error().description;
  }

  static inline std::filesystem::path file_;
};

TEST_F(Signatures, GoodSignaturesOfBothAlgorithmsAreAccepted) {
  struct Case {
    bool legacy;
    std::string comment;
    std::string manifest_version;
  };
  // Blanks around the signed version do not matter for the comparison, yet the decoded trusted
  // comment must keep them, as it is compared unchanged below. A comment without a version field
  // is accepted with any announced version.
  const Case cases[] = {
      {false, "timestamp:1714557600\tfile:release.exe\tversion:1.2.4", "1.2.4"},
      {true, "timestamp:1714557600\tfile:release.exe\tversion:1.2.4", "1.2.4"},
      {false, "version:v1.2.4", "1.2.4"},  // leading "v" on either side
      {false, "version:1.2.4", "v1.2.4"},
      {false, "timestamp:1\tversion: 1.2.4 ", "1.2.4"},
      {false, "version:nightly", "nightly"},                       // neither parses: equal as text
      {false, "timestamp:1714557600\tfile:release.exe", "1.2.4"},  // no version field
      {true, "file:release.exe", "1.2.4"},
  };
  for (const auto& c : cases) {
    auto sig = key_->sign(file_, c.comment, c.legacy);
    auto decoded = decode_signature(sig);
    ASSERT_TRUE(decoded) << decoded.error().description;
    EXPECT_EQ(decoded->prehashed, !c.legacy);
    EXPECT_EQ(decoded->trusted_comment, c.comment);
    auto st = check(sig, c.manifest_version);
    EXPECT_TRUE(st) << c.comment << ": " << st.error().description;
  }
}

TEST_F(Signatures, TamperingIsRefused) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    auto sig = key_->sign(file_, "timestamp:1\tversion:1.2.4", legacy);
    std::string data = content();
    // Index 100 lies within the run of "x"; flipping 0x20 turns that one into "X" and leaves the
    // length alone.
    data[100] ^= 0x20;
    expect_error(check(sig, "1.2.4", data), "the signature does not match the file");
    expect_error(check(sig, "1.2.4", content() + "!"), "the signature does not match the file");
    expect_error(check(flip_payload(sig, 1, 40)), "the signature does not match the file");
    expect_error(check(flip_payload(sig, 1, 2)), "not with the trusted key");
    expect_error(check(flip_payload(sig, 3, 10)), "the global signature does not match");
    // The comment now says 1.2.5 while 1.2.4 is announced. The error must still be the global
    // signature's: the version is not believed before the comment holding it has been verified.
    expect_error(check(edit_file(sig, [](auto& l) { l[2].back() = '5'; })),
                 "the global signature does not match");
    // The untrusted comment is not covered by any signature.
    EXPECT_TRUE(check(edit_file(sig, [](auto& l) { l[0] = "untrusted comment: anything"; })));
  }
}

TEST_F(Signatures, SignedVersionMustDenoteTheManifestVersion) {
  auto sig = key_->sign(file_, "timestamp:1\tversion:1.2.3");
  expect_error(check(sig, "1.2.4"),
               "the file was signed for version 1.2.3, but the manifest announces 1.2.4");
  expect_error(check(sig, "1.2.3-rc.1"), "signed for version 1.2.3");
  EXPECT_TRUE(check(sig, "v1.2.3"));
  auto text = key_->sign(file_, "version:1.2");
  // "1.2" is not a full version, so the two sides are compared as text and 1.2.0 differs. The
  // comma in the expected text makes sure that exactly "1.2" is quoted.
  expect_error(check(text, "1.2.0"), "signed for version 1.2,");
}

TEST_F(Signatures, AnotherKeyIsNamed) {
  auto sig = other_->sign(file_, "version:1.2.4");
  expect_error(check(sig), "the file was signed with key " + other_->key_id_hex +
                               ", not with the trusted key " + key_->key_id_hex);
  // The same signature passes with its own key, so the refusal above is due to the key alone.
  EXPECT_TRUE(verify_release(other_->public_key, sig, bytes_of(content()), "1.2.4"));
}

TEST_F(Signatures, MalformedSignaturesAreErrors) {
  auto sig = key_->sign(file_, "version:1.2.4");
  struct Case {
    std::string text;
    std::string error;
  };
  // Each case departs from one good signature in a single respect. The empty text is valid base64
  // of an empty file, so it fails on the line count and not on the decoding.
  const Case cases[] = {
      {"not base64!", "the signature is not valid base64"},
      {sig.substr(0, sig.size() - 1), "the signature is not valid base64"},
      {"", "four-line"},
      {edit_file(sig, [](auto& l) { l.pop_back(); }), "four-line minisign signature file (found 3"},
      {edit_file(sig, [](auto& l) { l.push_back("extra"); }), "found 5"},
      {edit_file(sig, [](auto& l) { l[0] = "comment: x"; }), "first line is not an untrusted"},
      {edit_file(sig, [](auto& l) { l[1] = "@@@@"; }), "second line is not valid base64"},
      {edit_file(sig, [](auto& l) { l[1] = base64_encode(b64decode(l[1]).substr(0, 73)); }),
       "73 bytes instead of 74"},
      {edit_file(sig,
                 [](auto& l) {
                   // Replaces only the two algorithm bytes; the length stays 74, so the length
                   // check does not answer first.
                   l[1] = base64_encode(std::string("Xd").append(b64decode(l[1]).substr(2)));
                 }),
       "neither \"Ed\" nor \"ED\""},
      {edit_file(sig, [](auto& l) { l[2] = "comment: version:1.2.4"; }),
       "third line is not a trusted comment"},
      {edit_file(sig, [](auto& l) { l[3].assign(1, '*'); }),
       "global signature is not valid base64"},
      {edit_file(sig, [](auto& l) { l[3] = base64_encode(b64decode(l[3]) + "x"); }),
       "65 bytes instead of 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    expect_error(check(c.text), c.error);
  }
  // Windows line ends are read like plain ones.
  auto crlf = edit_file(sig, [](auto& l) {
    // The carriage return is added to the trusted comment as well, so it has to be dropped before
    // the global signature is checked over that text.
    for (auto& line : l) line += "\r";
  });
  EXPECT_TRUE(check(crlf));
}

TEST_F(Signatures, PublicKeys) {
  auto key = decode_public_key(key_->public_key);
  ASSERT_TRUE(key) << key.error().description;
  // The configured key is the whole two-line file in base64, not just the key line: 152 characters
  // are 38 groups of four and carry 112 to 114 bytes.
  EXPECT_EQ(key_->public_key.size(), 152u);
  auto file = parse_public_key_file(tpn::test::read_file(key_->pub_file));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->key, key->key);
  EXPECT_EQ(file->key_id, key->key_id);
  EXPECT_TRUE(decode_public_key(TPN_UPDATE_PUBKEY)) << "the built-in key must decode";

  auto pub_lines = lines_of(tpn::test::read_file(key_->pub_file));
  struct Case {
    std::string text;
    std::string error;
  };
  // A public key has 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key. "ED"
  // marks hashed signatures and is refused as the algorithm of a key.
  const Case cases[] = {
      {"", "two-line"},
      {"%%%", "the public key is not valid base64"},
      {base64_encode(pub_lines[0] + "\n"), "found 1 lines"},
      {base64_encode("comment\n" + pub_lines[1] + "\n"), "first line is not an untrusted comment"},
      {base64_encode(pub_lines[0] + "\n" + "abc!\n"), "second line is not valid base64"},
      {base64_encode(pub_lines[0] + "\n" + base64_encode(b64decode(pub_lines[1]) + "x") + "\n"),
       "43 bytes instead of 42"},
      {base64_encode(pub_lines[0] + "\n" + base64_encode("ED" + b64decode(pub_lines[1]).substr(2)) +
                     "\n"),
       "not Ed25519"},
  };
  for (const auto& c : cases) {
    auto k = decode_public_key(c.text);
    ASSERT_FALSE(k) << c.error;
    EXPECT_NE(k.error().description.find(c.error), std::string::npos) << k.error().description;
  }
  // A malformed key fails the verification with its own description.
  expect_error(verify_release("%%%", key_->sign(file_, ""), bytes_of(content()), ""),
               "public key is not valid base64");
}

TEST(SignedVersion, FirstVersionField) {
  EXPECT_EQ(signed_version("timestamp:1\tversion:1.2.4\tfile:x"), "1.2.4");
  EXPECT_EQ(signed_version("version:1.0.0\tversion:2.0.0"), "1.0.0");
  // The name must stand at the start of a tab-separated field; here the field is "file" and the
  // rest is its value.
  EXPECT_EQ(signed_version("file:version:1.0.0"), std::nullopt);
  EXPECT_EQ(signed_version("timestamp:1 version:1.0.0"), std::nullopt);  // blanks do not separate
  EXPECT_EQ(signed_version(""), std::nullopt);
}

}  // namespace
