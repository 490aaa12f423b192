// Verification piece by piece and from files, against signatures made by minisign: the verdicts
// must be those of the in-memory verification, wherever the pieces are cut.
#include <gtest/gtest.h>

#include "selfupdate/signature.h"
#include "tests/unit/selfupdate/keys_fixture.h"

namespace {

using namespace tpn::selfupdate;
using tpn::Status;
using tpn::test::bytes_of;
using tpn::test::KeyPair;
using tpn::test::TempDir;

constexpr std::size_t kPiece = kFilePieceBytes;

// Deterministic bytes that differ from one position to the next.
std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

class SignaturesFromFiles : public tpn::test::WithTestKeys {
 protected:
  // Writes `content` to a file and returns the decoded minisign signature of it.
  static Signature signed_file(const std::string& content, const std::string& comment,
                               bool legacy = false, const KeyPair* key = nullptr) {
    auto path = dir_->path / "release.bin";
    tpn::test::write_file(path, content);
    auto sig = decode_signature((key ? key : key_)->sign(path, comment, legacy));
    EXPECT_TRUE(sig) << sig.error().description;
    return sig ? *sig : Signature{};
  }
  static PublicKey public_key() { return *decode_public_key(key_->public_key); }

  // Verifies `content` as a file on disk.
  static Status from_file(const Signature& sig, const std::string& content,
                          std::string_view version = "1.2.4") {
    auto path = dir_->path / "candidate.bin";
    tpn::test::write_file(path, content);
    return verify_file(public_key(), sig, path, version);
  }
  static Status in_memory(const Signature& sig, const std::string& content,
                          std::string_view version = "1.2.4") {
    return verify(public_key(), sig, bytes_of(content), version);
  }
  // Feeds `content` cut at the given offsets.
  static Status in_pieces(const Signature& sig, const std::string& content,
                          const std::vector<std::size_t>& cuts) {
    auto v = begin_hashed(public_key(), sig);
    if (!v) return v.error();
    auto bytes = bytes_of(content);
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      add_piece(*v, std::span(bytes).subspan(from, cut - from));
      from = cut;
    }
    add_piece(*v, std::span(bytes).subspan(from));
    return finish_hashed(*v, "1.2.4");
  }
  static std::string verdict(const Status& st) { return st ? "ok" : st.error().description; }
};

// Files around the piece size, good and with one byte changed at the start, at a piece
// boundary and at the end, or one byte short or long: file and memory give one verdict.
TEST_F(SignaturesFromFiles, SameVerdictsAsInMemoryAroundPieceBoundaries) {
  const std::size_t sizes[] = {0, 1, kPiece - 1, kPiece, kPiece + 1, 2 * kPiece + 1};
  for (bool legacy : {false, true}) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE((legacy ? "Ed, " : "ED, ") + std::to_string(size) + " bytes");
      const std::string good = pattern(size);
      const Signature sig = signed_file(good, "version:1.2.4", legacy);
      EXPECT_EQ(verdict(from_file(sig, good)), "ok");
      EXPECT_EQ(verdict(in_memory(sig, good)), "ok");

      std::vector<std::string> tampered = {good + "x"};
      if (size > 0) {
        tampered.push_back(good.substr(0, size - 1));
        for (std::size_t at : {std::size_t{0}, std::min(kPiece, size - 1), size - 1}) {
          std::string t = good;
          t[at] = static_cast<char>(t[at] ^ 0x80);
          tampered.push_back(t);
        }
      }
      for (const auto& t : tampered) {
        EXPECT_EQ(verdict(from_file(sig, t)), "the signature does not match the file");
        EXPECT_EQ(verdict(in_memory(sig, t)), "the signature does not match the file");
      }
    }
  }
}

// What the signature file itself says is judged the same from a file: key id, global
// signature and signed version.
TEST_F(SignaturesFromFiles, SignatureFaultsGiveTheSameErrors) {
  const std::string content = pattern(3 * kPiece + 17);
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    Signature good = signed_file(content, "timestamp:1\tversion:1.2.3", legacy);
    Signature bad_global = good;
    bad_global.global_signature[5] ^= 1;
    Signature bad_comment = good;
    bad_comment.trusted_comment += " ";
    Signature foreign = signed_file(content, "version:1.2.4", legacy, other_);
    struct Case {
      const Signature& sig;
      std::string_view version;
      std::string error;
    };
    const Case cases[] = {
        {good, "1.2.3", "ok"},
        {good, "", "ok"},
        {good, "1.2.4", "the file was signed for version 1.2.3, but the manifest announces 1.2.4"},
        {bad_global, "1.2.3", "the global signature does not match the trusted comment"},
        {bad_comment, "1.2.3", "the global signature does not match the trusted comment"},
        {foreign, "1.2.4",
         "the file was signed with key " + other_->key_id_hex + ", not with the trusted key " +
             key_->key_id_hex},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(verdict(from_file(c.sig, content, c.version)), c.error);
      EXPECT_EQ(verdict(in_memory(c.sig, content, c.version)), c.error);
    }
  }
}

// The hash does not depend on where the pieces are cut: single bytes, empty pieces, cuts on
// and beside the hash's 128-byte blocks. Pieces out of order are another file.
TEST_F(SignaturesFromFiles, PiecesMayBeCutAnywhere) {
  const std::string content = pattern(1000);
  const Signature sig = signed_file(content, "version:1.2.4");
  const std::vector<std::vector<std::size_t>> cuttings = {
      {},
      {0, 0, 1000, 1000},
      {127, 128, 129, 255, 256, 257},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 999},
      {128, 256, 384, 512, 640, 768, 896},
      {500, 500, 500},
  };
  for (const auto& cuts : cuttings) EXPECT_EQ(verdict(in_pieces(sig, content, cuts)), "ok");

  std::string swapped = content.substr(500) + content.substr(0, 500);
  EXPECT_EQ(verdict(in_pieces(sig, swapped, {500})), "the signature does not match the file");
}

TEST_F(SignaturesFromFiles, PieceByPieceRefusesWhatItCannotCheck) {
  const std::string content = pattern(10);
  auto legacy = begin_hashed(public_key(), signed_file(content, "", true));
  ASSERT_FALSE(legacy);
  EXPECT_NE(legacy.error().description.find("legacy"), std::string::npos);

  auto foreign = begin_hashed(public_key(), signed_file(content, "", false, other_));
  ASSERT_FALSE(foreign);
  EXPECT_NE(foreign.error().description.find("not with the trusted key"), std::string::npos);

  // A finished verification cannot be finished again, not even after more pieces.
  auto v = begin_hashed(public_key(), signed_file(content, "version:1.2.4"));
  ASSERT_TRUE(v) << v.error().description;
  add_piece(*v, bytes_of(content));
  EXPECT_TRUE(finish_hashed(*v, "1.2.4"));
  add_piece(*v, bytes_of(content));
  EXPECT_EQ(verdict(finish_hashed(*v, "1.2.4")), "the verification was already finished");
}

TEST_F(SignaturesFromFiles, OnlyRegularFilesAreRead) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    const Signature sig = signed_file(pattern(10), "", legacy);
    for (const auto& path : {dir_->path, dir_->path / "missing.bin"}) {
      EXPECT_EQ(verdict(verify_file(public_key(), sig, path, "")),
                "cannot read " + path.string() + ": not a regular file");
    }
  }
}

TEST_F(SignaturesFromFiles, TextsAreDecodedFirst) {
  const std::string content = pattern(100);
  auto path = dir_->path / "texts.bin";
  tpn::test::write_file(path, content);
  const std::string sig = key_->sign(path, "version:1.2.4");
  auto run = [&](std::string_view key, std::string_view signature) {
    return verdict(verify_release_file(key, signature, path, "1.2.4"));
  };
  EXPECT_EQ(run(key_->public_key, sig), "ok");
  EXPECT_EQ(run("%%%", sig), "the public key is not valid base64");
  EXPECT_EQ(run(key_->public_key, "%%%"), "the signature is not valid base64");
}

}  // namespace
