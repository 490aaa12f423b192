/*
 * Pins down when a web page may be granted a permission and how the member's answer is remembered.
 * The rule tests run requests through prompt_host and decide, with nothing remembered, a
 * remembered yes or a remembered no. The store tests send answers to text and back, parse
 * malformed text, and then let a later Store read from disk what an earlier one wrote.
 */
#include "window/permissions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/unit/support/test_env.h"

namespace tpn::permissions {
namespace {

constexpr const char* kVip = "https://vip.tirtapasarnusa.id/forum/1";

using Kind = PermissionAnswer::Kind;

// The table relies on an empty frame address being accepted like a frame of the page's own origin.
PermissionRequest notification(std::string page, std::string frame = "", bool main_frame = true) {
  return PermissionRequest{PermissionKind::kNotifications, std::move(page), std::move(frame),
                           main_frame};
}

TEST(PermissionRule, OnlyServicePagesInTheMainFrameAreAskedForNotifications) {
  struct Case {
    const char* what;
    PermissionRequest request;
    // Empty when the member may not be asked; otherwise the host the prompt must name.
    std::optional<std::string> host;
  };
  // The look-alike ends with the service domain but has no dot before it, and the suffix trick
  // begins with the domain, so a plain prefix or suffix comparison would let one of them in.
  const std::vector<Case> cases = {
      {"member area", notification(kVip), "vip.tirtapasarnusa.id"},
      {"bare domain", notification("https://tirtapasarnusa.id/"), "tirtapasarnusa.id"},
      {"frame of the same origin", notification(kVip, "https://vip.tirtapasarnusa.id/x"),
       "vip.tirtapasarnusa.id"},
      {"frame of another service origin", notification(kVip, "https://chart.tirtapasarnusa.id/"),
       std::nullopt},
      {"frame of an outside origin", notification(kVip, "https://example.org/"), std::nullopt},
      {"unparsable frame", notification(kVip, "::"), std::nullopt},
      {"sub-frame", notification(kVip, "", false), std::nullopt},
      {"plain http", notification("http://vip.tirtapasarnusa.id/"), std::nullopt},
      {"look-alike", notification("https://evil-tirtapasarnusa.id/"), std::nullopt},
      {"suffix trick", notification("https://tirtapasarnusa.id.evil.example/"), std::nullopt},
      {"outside page", notification("https://example.org/"), std::nullopt},
      {"local login page", notification("tpn-asset://localhost/login.html"), std::nullopt},
      {"unknown page", notification(""), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prompt_host(c.request), c.host) << c.what;
    // Whatever was remembered, a request that may not be put to the member is refused.
    const PermissionAnswer fresh = decide(c.request, std::nullopt);
    EXPECT_EQ(fresh.kind, c.host ? Kind::kAsk : Kind::kDeny) << c.what;
    // A remembered yes must not override the host rule: the plain http page still gets kDeny here.
    EXPECT_EQ(decide(c.request, true).kind, c.host ? Kind::kAllow : Kind::kDeny) << c.what;
    EXPECT_EQ(decide(c.request, false).kind, Kind::kDeny) << c.what;
    if (c.host) {
      EXPECT_EQ(fresh.host, *c.host);
      // The prompt names the host.
      EXPECT_NE(fresh.prompt.text.find(*c.host), std::string::npos) << fresh.prompt.text;
    }
  }
}

TEST(PermissionRule, EveryOtherPermissionIsRefusedEvenToServicePages) {
  for (PermissionKind kind :
       {PermissionKind::kCamera, PermissionKind::kMicrophone, PermissionKind::kGeolocation,
        PermissionKind::kClipboardRead, PermissionKind::kOther}) {
    // Page, frame and main-frame flag are the ones that pass for notifications, so only the kind
    // can cause the refusal.
    const PermissionRequest r{kind, kVip, "", true};
    EXPECT_EQ(prompt_host(r), std::nullopt);
    EXPECT_EQ(decide(r, true).kind, Kind::kDeny);
  }
}

TEST(RememberedAnswers, ReadWhatWasWrittenAndDropWhatIsNotAnAnswer) {
  const Answers answers = {{"vip.tirtapasarnusa.id", true}, {"tirtapasarnusa.id", false}};
  EXPECT_EQ(parse_answers(serialize_answers(answers)), answers);

  // Entries are judged one by one: "yes" and 1 are not booleans and an empty host is no key, so
  // only a.id and d.id survive. The unrelated member "x" does not spoil the rest.
  EXPECT_EQ(parse_answers(R"({"notifications": {"a.id": true, "b.id": "yes", "c.id": 1,
                                                 "": true, "d.id": false}, "x": 1})"),
            (Answers{{"a.id", true}, {"d.id", false}}));
  // Empty text, broken JSON, a wrong shape and invalid UTF-8 must all give no answers, not an
  // exception.
  for (const char* broken :
       {"", "null", "[]", "{", R"({"notifications": []})", R"({"notifications": true})", "\xFF"}) {
    EXPECT_TRUE(parse_answers(broken).empty()) << broken;
  }
}

TEST(RememberedAnswers, AStoreAsksOnceAndTheNextRunReadsTheAnswer) {
  const tpn::testing::TempDir dir("tpn-permissions-");
  const auto file = dir.path() / "config" / std::string(kFileName);
  {
    Store store(file);  // no file yet: nothing remembered
    EXPECT_EQ(store.decide(notification(kVip)).kind, Kind::kAsk);
    store.answered("vip.tirtapasarnusa.id", true);  // creates the folder
    EXPECT_EQ(store.decide(notification(kVip)).kind, Kind::kAllow);
    // Answers belong to one exact host, so the yes for the vip host does not cover the bare
    // domain.
    EXPECT_EQ(store.decide(notification("https://tirtapasarnusa.id/")).kind, Kind::kAsk);
  }
  // The first Store is gone by now, so this one can know the answer only from the file.
  Store next_run(file);
  EXPECT_EQ(next_run.answers(), (Answers{{"vip.tirtapasarnusa.id", true}}));
  next_run.answered("vip.tirtapasarnusa.id", false);
  // A later answer replaces the earlier one for that host, and a third Store sees the change.
  EXPECT_EQ(Store(file).decide(notification(kVip)).kind, Kind::kDeny);
  // Only the file itself is left: the atomic write leaves no temporary beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace tpn::permissions
