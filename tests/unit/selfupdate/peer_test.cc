// The check and the download against a real HTTPS peer; run through run_peer_tests.sh, which
// starts the peer and makes the system trust its test CA.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "selfupdate/installer.h"
#include "selfupdate/updater.h"
#include "tests/unit/selfupdate/keys_fixture.h"

namespace {

using namespace tpn::selfupdate;
using tpn::Result;
using tpn::Update;
using tpn::test::KeyPair;
using tpn::test::TempDir;

// An unset variable reads as an empty string, since building a std::string from a null pointer is
// undefined. SetUp relies on this to tell that the environment was not prepared.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Each test puts its files into the folder the peer serves, asks for them by address through an
// Updater built here, and judges the result or the error text. The key pairs come from the base
// fixture.
class Peer : public tpn::test::WithTestKeys {
 protected:
  void SetUp() override {
    base_ = env("TPN_TEST_BASE");
    untrusted_ = env("TPN_TEST_UNTRUSTED_BASE");
    serve_ = env("TPN_TEST_SERVE_DIR");
    // A fatal failure in SetUp keeps the test body from running. Without it, an empty serve_ would
    // make serve() write relative to the current folder.
    ASSERT_FALSE(base_.empty() || serve_.empty())
        << "run through tests/unit/selfupdate/run_peer_tests.sh";
  }

  // Version 1.3.0 is the baseline the served manifests are compared with. Target, architecture and
  // installer kind give the platform keys the tests expect: "windows-x86_64-nsis" first, then the
  // plainer "windows-x86_64".
  Settings settings(std::vector<std::string> endpoints) const {
    Settings s;
    s.endpoints = std::move(endpoints);
    s.public_key = key_->public_key;
    s.app_name = "TPN";
    s.current_version = "1.3.0";
    s.target = "windows";
    s.arch = "x86_64";
    s.installer_kind = "nsis";
    s.user_agent = "tpn-desktop/1.3.0";
    // Well under the peer's 30 s stalls, and long enough for an answer from a peer on a busy
    // machine: the stall check also runs while the answer is awaited.
    s.limits.stall_time = kStallTime;
    return s;
  }
  // Returns an Updater by value, so a test can change its settings before a call without touching
  // another test. The streamed text is evaluated only when the expectation fails, so error() is
  // not reached after a success.
  Updater updater(std::vector<std::string> endpoints) const {
    auto u = obtain(settings(std::move(endpoints)));
    EXPECT_TRUE(u) << u.error().description;
    return *u;
  }
  // Puts a file on the peer and returns its address.
  std::string serve(const std::string& name, const std::string& content) const {
    // The file must be in place before the request that asks for it, so tests call this while they
    // build their endpoints. The fixture does not remove it afterwards.
    tpn::test::write_file(std::filesystem::path(serve_) / name, content);
    return base_ + "/files/" + name;
  }
  // The arguments are spliced in without JSON escaping, so they must already be valid inside the
  // text. `platforms` is one entry() result, or several joined with commas.
  static std::string manifest(const std::string& version, const std::string& platforms) {
    return R"({"version": ")" + version + R"(", "notes": "Catatan rilis",
               "pub_date": "2024-05-01T10:00:00+07:00", "platforms": {)" +
           platforms + "}}";
  }
  // The signature is a fixed text, enough for the check, which hands it on unverified; only the
  // download tests need a real one.
  static std::string entry(const std::string& key, const std::string& url) {
    return "\"" + key + R"(": {"url": ")" + url + R"(", "signature": "c2ln"})";
  }

  static constexpr std::chrono::seconds kStallTime{10};
  std::string base_, untrusted_, serve_;
};

TEST_F(Peer, CheckDecidesFromTheServedManifest) {
  // Both keys are offered with different addresses, so the expected platform key shows that the
  // one naming the installer kind is preferred. The last case offers only the plain key and falls
  // back to it.
  const std::string both = entry("windows-x86_64-nsis", "https://dl/nsis") + ", " +
                           entry("windows-x86_64", "https://dl/plain");
  struct Case {
    std::string name;
    std::string body;
    std::optional<std::string> version;  // nullopt: no newer release
    std::string key;
  };
  // A leading "v" does not count in the comparison, so v1.3.0 equals the running 1.3.0, but it
  // stays in the version that is reported: v1.3.1 comes back as "v1.3.1".
  const Case cases[] = {
      {"newer.json", manifest("1.4.0", both), "1.4.0", "windows-x86_64-nsis"},
      {"equal.json", manifest("1.3.0", both), std::nullopt, ""},
      {"lower.json", manifest("1.2.9", both), std::nullopt, ""},
      {"v-equal.json", manifest("v1.3.0", both), std::nullopt, ""},
      {"v-newer.json", manifest("v1.3.1", both), "v1.3.1", "windows-x86_64-nsis"},
      {"plain-only.json", manifest("1.4.0", entry("windows-x86_64", "https://dl/plain")), "1.4.0",
       "windows-x86_64"},
  };
  for (const auto& c : cases) {
    auto found = check(updater({serve(c.name, c.body)}));
    ASSERT_TRUE(found) << c.name << ": " << found.error().description;
    // The result has two layers: the outer one tells whether the check worked, the inner optional
    // whether it found a newer release. "Nothing newer" is therefore a success holding an empty
    // optional.
    ASSERT_EQ(found->has_value(), c.version.has_value()) << c.name;
    if (!c.version) continue;
    const Update& u = **found;
    EXPECT_EQ(u.version, *c.version);
    EXPECT_EQ(u.current_version, "1.3.0");
    EXPECT_EQ(u.platform_key, c.key);
    EXPECT_EQ(u.notes, "Catatan rilis");
    EXPECT_EQ(u.pub_date, "2024-05-01T10:00:00+07:00");
    EXPECT_EQ(u.signature, "c2ln");
  }
}

TEST_F(Peer, CheckErrors) {
  struct Case {
    std::vector<std::string> endpoints;
    std::string error;
  };
  // The serve() calls run while the table is built, so the files are on the peer before the first
  // check. The expected texts are fragments, because the full descriptions may hold more detail.
  const Case cases[] = {
      {{serve("neither.json", manifest("1.4.0", entry("linux-x86_64", "https://dl/l")))},
       "has none of the platform keys \"windows-x86_64-nsis\", \"windows-x86_64\""},
      {{serve("broken.json", "{\"version\": ")}, "the manifest is not valid JSON (from " + base_},
      {{base_ + "/status/404"}, "no valid release manifest could be fetched"},
      {{base_ + "/status/500", base_ + "/status/301"},
       "no valid release manifest could be fetched"},
      // Remembered errors outlive later status failures.
      {{serve("broken2.json", "[]"), base_ + "/status/404"}, "is an array, not a JSON object"},
      {{untrusted_ + "/files/newer.json"}, "request to " + untrusted_},
      {{"https://localhost:1/latest.json"}, "request to https://localhost:1/latest.json failed"},
  };
  for (const auto& c : cases) {
    auto found = check(updater(c.endpoints));
    ASSERT_FALSE(found) << c.error;
    EXPECT_NE(found.error().description.find(c.error), std::string::npos)
        << found.error().description;
  }
}

// A redirect of the manifest from https to plain http is refused before anything is sent
// over plain http, though a manifest waits there.
TEST_F(Peer, RedirectToPlainHttpIsRefused) {
  // The address below is built by hand, since the redirect path has to come before /files; the
  // name must match the one served here.
  serve("plain.json", manifest("1.4.0", entry("windows-x86_64-nsis", "https://dl/x.exe")));
  auto found = check(updater({base_ + "/to-plain/files/plain.json"}));
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().description.find("http"), std::string::npos) << found.error().description;
  // The absence of plain-hits in the served folder is the evidence that no request went out over
  // plain http; an error alone would not show that.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(serve_) / "plain-hits"));
  // The same manifest over https is taken, so the refusal is the redirect's.
  auto direct = check(updater({base_ + "/redirect/files/plain.json"}));
  // Both layers must hold. The message asks for the error only if the check itself failed, because
  // a success without an update has no error to describe.
  ASSERT_TRUE(direct && *direct) << (direct ? "" : direct.error().description);
}

TEST_F(Peer, CheckGoesOnToTheNextEndpoint) {
  const std::string m =
      serve("next.json", manifest("2.0.0", entry("windows-x86_64", "https://dl/x")));
  // Four different ways for the first endpoint to fail: a status, a body that is not JSON, an
  // untrusted certificate and a server that stays silent. The last is given up by the stall time,
  // so this pass takes far longer than the others.
  for (const auto& first : {base_ + "/status/404", serve("bad.json", "nope"),
                            untrusted_ + "/files/next.json", base_ + "/stall-head"}) {
    auto found = check(updater({first, m}));
    ASSERT_TRUE(found) << first << ": " << found.error().description;
    ASSERT_TRUE(*found) << first;
    EXPECT_EQ((*found)->version, "2.0.0");
  }
  // 204 ends the check at once: no newer release, later endpoints not asked.
  auto none = check(updater({base_ + "/status/204", m}));
  ASSERT_TRUE(none) << none.error().description;
  // The second endpoint holds 2.0.0, so an update here would mean that the check had gone on after
  // the 204.
  EXPECT_FALSE(*none);
  // Redirects are followed.
  auto redirected = check(updater({base_ + "/redirect/files/next.json"}));
  ASSERT_TRUE(redirected && *redirected);
}

// At most 10 redirects are followed: a chain of 10 arrives, one of 11 is refused.
TEST_F(Peer, RedirectChainIsFollowedForTenHopsAndNoMore) {
  serve("chain.json", manifest("2.0.0", entry("windows-x86_64", "https://dl/x")));
  // Puts one "/redirect" in front per hop: chain(2) asks for /redirect/redirect/files/chain.json
  // and arrives at /files/chain.json after two redirects.
  auto chain = [&](int hops) {
    std::string path;
    for (int i = 0; i < hops; ++i) path += "/redirect";
    return base_ + path + "/files/chain.json";
  };
  auto ten = check(updater({chain(10)}));
  ASSERT_TRUE(ten && *ten) << (ten ? "no update" : ten.error().description);
  auto eleven = check(updater({chain(11)}));
  ASSERT_FALSE(eleven) << "an 11th redirect was followed";
  EXPECT_NE(eleven.error().description.find("redirect"), std::string::npos)
      << eleven.error().description;
}

TEST_F(Peer, CheckRequestCarriesVariablesAndHeaders) {
  // The echo address answers with a manifest whose notes hold the request as JSON, which is how
  // the test sees what was sent. One placeholder is written percent-encoded, to show that this
  // form is filled in as well.
  auto u = updater({base_ + "/echo?v={{current_version}}&k=%7B%7Bbundle_type%7D%7D&t={{target}}"});
  // The "+" has to arrive as %2B, because a bare plus in a query is commonly read as a blank. The
  // user agent is a setting of its own and so still says 1.3.0.
  u.settings.current_version = "1.3.0-rc.1+b";
  auto found = check(u);
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().description);
  auto seen = nlohmann::json::parse(*(*found)->notes);
  EXPECT_EQ(seen["path"], "/echo?v=1.3.0-rc.1%2Bb&k=nsis&t=windows");
  EXPECT_EQ(seen["headers"]["accept"], "application/json");
  EXPECT_EQ(seen["headers"]["user-agent"], "tpn-desktop/1.3.0");

  // A configured header replaces the default of the same name, here Accept, instead of being sent
  // beside it. Names are looked up in lower case in the echo, so X-Extra is found as x-extra.
  u.settings.headers = {{"accept", "application/vnd.tpn+json"}, {"X-Extra", "1"}};
  found = check(u);
  ASSERT_TRUE(found && *found);
  seen = nlohmann::json::parse(*(*found)->notes);
  EXPECT_EQ(seen["headers"]["accept"], "application/vnd.tpn+json");
  EXPECT_EQ(seen["headers"]["x-extra"], "1");
}

TEST_F(Peer, ManifestSizeIsCapped) {
  std::string big = manifest("1.4.0", entry("windows-x86_64", "https://dl/x"));
  // Position 1 is just behind the opening brace, so the padded text is still valid JSON. It has a
  // little over 5000 bytes: too large for the limit of 4096 and within that of 8192, so one file
  // serves both halves.
  big.insert(1, "\"pad\": \"" + std::string(5000, 'p') + "\", ");
  auto u = updater({serve("big.json", big)});
  u.settings.limits.manifest_max_bytes = 4096;
  auto found = check(u);
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().description.find("larger than the limit of 4096 bytes"),
            std::string::npos)
      << found.error().description;
  u.settings.limits.manifest_max_bytes = 8192;
  EXPECT_TRUE(check(u));
}

// Adds real signatures and the download step. The updates are built by hand, not taken from a
// check, so each part of one can be made wrong separately.
class PeerDownload : public Peer {
 protected:
  // A release file on the peer with its signature, and an update pointing at it.
  Update release(const std::string& name, const std::string& content,
                 const std::string& comment = "version:1.4.0", bool legacy = false,
                 const KeyPair* signer = nullptr) {
    // The file has to be served first, because sign() reads it from the folder. Without a signer,
    // the key the client is configured with is used. The update announces 1.4.0 whatever the
    // comment says.
    std::string url = serve(name, content);
    auto sig =
        (signer ? signer : key_)->sign(std::filesystem::path(serve_) / name, comment, legacy);
    return Update{"1.4.0", "1.3.0", std::nullopt, std::nullopt, url, sig, "windows-x86_64-nsis"};
  }
  // What the callbacks reported: `bytes` is the sum of the piece sizes, `total` the last size
  // announced. The numbers add up, so each download needs a fresh object.
  struct Calls {
    std::size_t bytes = 0, pieces = 0, finished = 0;
    std::optional<std::uint64_t> total;
  };
  Result<std::vector<std::uint8_t>> fetch(const Updater& u, const Update& up, Calls& calls) {
    return download(
        u, up,
        [&](std::size_t n, std::optional<std::uint64_t> total) {
          calls.bytes += n;
          calls.pieces++;
          calls.total = total;
        },
        [&] { calls.finished++; });
  }
};

TEST_F(PeerDownload, VerifiedBodyIsReturned) {
  // 2 + 300000 + 3 = 300005 bytes, with a distinct beginning and end, so a lost or misplaced part
  // would show in the comparison.
  const std::string content = "MZ" + std::string(300000, '\x5a') + "end";
  for (bool legacy : {false, true}) {
    auto up = release(legacy ? "legacy.exe" : "hashed.exe", content, "timestamp:1\tversion:1.4.0",
                      legacy);
    Calls calls;
    auto bytes = fetch(updater({base_ + "/status/204"}), up, calls);
    ASSERT_TRUE(bytes) << bytes.error().description;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content);
    // The pieces must add up to exactly the body, but their number depends on how the data
    // arrives, so only a minimum of one is required.
    EXPECT_EQ(calls.bytes, content.size());
    EXPECT_GE(calls.pieces, 1u);
    EXPECT_EQ(calls.total, content.size());
    EXPECT_EQ(calls.finished, 1u);

    // And on to the disk, where it lands only now.
    TempDir tmp;
    auto saved = save_installer(*bytes, "TPN", up.version, tmp.path, 1 << 20);
    ASSERT_TRUE(saved) << saved.error().description;
    EXPECT_EQ(tpn::test::read_file(saved->file), content);
  }
}

TEST_F(PeerDownload, Failures) {
  auto u = updater({base_ + "/status/204"});
  const std::string content = "MZ small release";
  auto good = release("good.exe", content);
  struct Case {
    std::string what;
    Update update;
    std::string error;
    // Separates failures found after the whole body has arrived, such as a wrong key or signed
    // version, from those that end the download earlier. An undecodable signature is among the
    // latter.
    bool reached_end;     // the download-finished callback ran
    bool stalls = false;  // the peer stops sending: given up after a short stall time
  };
  // Keeps the good signature and version and changes only the address, so the failure comes from
  // the transfer and not from the verification.
  auto at = [&](const std::string& url) {
    Update x = good;
    x.download_url = url;
    return x;
  };
  Update other_key = release("other.exe", content, "version:1.4.0", false, other_);
  Update wrong_version = release("v123.exe", content, "version:1.2.3");
  // The file is signed for 1.2.3 with the trusted key, so the announced 1.2.4 is the only thing
  // that does not fit.
  wrong_version.version = "1.2.4";
  Update bad_sig = good;
  bad_sig.signature = "%%%";
  const Case cases[] = {
      {"404", at(base_ + "/files/missing.exe"), "Download request failed with status: 404", false},
      {"500", at(base_ + "/status/500"), "Download request failed with status: 500", false},
      {"other key", other_key, "not with the trusted key " + key_->key_id_hex, true},
      {"signed version", wrong_version,
       "signed for version 1.2.3, but the manifest announces 1.2.4", true},
      {"undecodable signature", bad_sig, "the signature is not valid base64", false},
      {"cut short", at(base_ + "/short"), "request to " + base_ + "/short failed", false},
      {"stall", at(base_ + "/stall"), "timed out", false, true},
      {"silent server", at(base_ + "/stall-head"), "timed out", false, true},
      {"untrusted certificate", at(untrusted_ + "/files/good.exe"), "request to " + untrusted_,
       false},
      {"plain http", at("http://localhost:1/good.exe"), "does not use https", false},
      // A manifest's address of any length is quoted cut.
      {"plain http, long address", at("http://localhost:1/" + std::string(100'000, 'a')),
       "the release file http://localhost:1/" + std::string(80, 'a') + "\u2026 does not use https",
       false},
      {"nothing listening, long address", at("https://localhost:1/" + std::string(100'000, 'a')),
       "request to https://localhost:1/" + std::string(79, 'a') + "\u2026 failed", false},
      {"redirect to plain http", at(base_ + "/to-plain/files/good.exe"),
       "request to " + base_ + "/to-plain/files/good.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Calls calls;
    Updater uc = u;
    // One second instead of kStallTime keeps the stalling cases short. It is set on a copy, so the
    // other cases keep the longer time and do not fail on a slow machine.
    if (c.stalls) uc.settings.limits.stall_time = std::chrono::seconds(1);
    auto bytes = fetch(uc, c.update, calls);
    ASSERT_FALSE(bytes);
    EXPECT_NE(bytes.error().description.find(c.error), std::string::npos)
        << bytes.error().description.substr(0, 400);
    // Bounds the whole description, which the addresses of 100,000 characters would break if they
    // were quoted in full anywhere in it.
    EXPECT_LE(bytes.error().description.size(), 400u);
    EXPECT_EQ(calls.finished, c.reached_end ? 1u : 0u);
  }
  // Nothing was ever asked over plain http.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(serve_) / "plain-hits"));
}

TEST_F(PeerDownload, ReleaseSizeIsCapped) {
  auto u = updater({base_ + "/status/204"});
  u.settings.limits.release_max_bytes = 64 * 1024;
  auto announced = release("large.exe", "MZ" + std::string(100000, 'a'));
  // Only the address differs. The served file has 100,002 bytes and a known size; the endless body
  // never completes, so there the limit has to act on what has been received.
  Update endless = announced;
  endless.download_url = base_ + "/endless";
  for (const auto& up : {announced, endless}) {
    Calls calls;
    auto bytes = fetch(u, up, calls);
    ASSERT_FALSE(bytes) << up.download_url;
    EXPECT_NE(bytes.error().description.find("larger than the limit of 65536 bytes"),
              std::string::npos)
        << bytes.error().description;
    // Progress may not report more than the limit of 65536 bytes, even when the piece that crosses
    // it has already come in.
    EXPECT_LE(calls.bytes, 64u * 1024);
    EXPECT_EQ(calls.finished, 0u);
  }
}

}  // namespace
