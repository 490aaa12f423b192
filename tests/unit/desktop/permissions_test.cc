/*
 * Checks who may be asked for a web permission and what happens to the remembered answers.
 * prompt_host names the host to show the member, or nothing if the request may not be put to them,
 * and decide combines that with an earlier answer. Answers are kept per host as JSON, and the
 * tests cover the text form, the file on disk and the tolerance for damaged input.
 */
#include "window/permissions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tpn::permissions {
namespace {

constexpr const char* kVip = "https://vip.tirtapasarnusa.id/forum/1";

// Takes the page first because it varies most, while Request holds the frame before the page;
// swapping the two strings would still compile. An empty frame stands for a request that names no
// frame address.
Request notification(std::string page, std::string frame = "", bool main_frame = true) {
  return Request{Kind::kNotifications, std::move(frame), std::move(page), main_frame};
}

TEST(PermissionRule, OnlyServicePagesInTheMainFrameAreAskedForNotifications) {
  struct Case {
    const char* what;
    Request request;
    // Empty when the member must not be asked.
    std::optional<std::string> host;
  };
  // The host has to match exactly or at a dot: evil-tirtapasarnusa.id merely ends in the same
  // letters. A frame needs the page's own origin; another service host is not enough.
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
    const Decision fresh = decide(c.request, std::nullopt);
    EXPECT_EQ(fresh, c.host ? Decision::kAsk : Decision::kDeny) << c.what;
    // A remembered yes helps only while the page still qualifies; it cannot open a page that is
    // refused.
    EXPECT_EQ(decide(c.request, true), c.host ? Decision::kAllow : Decision::kDeny) << c.what;
    EXPECT_EQ(decide(c.request, false), Decision::kDeny) << c.what;
  }
}

TEST(PermissionRule, EveryOtherPermissionIsRefusedEvenToServicePages) {
  for (Kind kind :
       {Kind::kCamera, Kind::kMicrophone, Kind::kGeolocation, Kind::kClipboardRead, Kind::kOther}) {
    // The same page is accepted for notifications above, so the kind alone causes the refusal.
    const Request r{kind, "", kVip, true};
    EXPECT_EQ(prompt_host(r), std::nullopt);
    EXPECT_EQ(decide(r, true), Decision::kDeny);
  }
}

TEST(RememberedAnswers, ReadWhatWasWrittenAndDropWhatIsNotAnAnswer) {
  const Answers answers = {{"vip.tirtapasarnusa.id", true}, {"tirtapasarnusa.id", false}};
  EXPECT_EQ(parse_answers(serialize_answers(answers)), answers);

  // Entries are judged one by one: "yes" and 1 are not JSON booleans and the empty host names
  // nobody, so those three go while a.id and d.id stay.
  EXPECT_EQ(parse_answers(R"({"notifications": {"a.id": true, "b.id": "yes", "c.id": 1,
                                                 "": true, "d.id": false}, "x": 1})"),
            (Answers{{"a.id", true}, {"d.id", false}}));
  // Text that is not JSON, or has the wrong shape, counts as having no answers instead of raising
  // an error.
  for (const char* broken :
       {"", "null", "[]", "{", R"({"notifications": []})", R"({"notifications": true})", "\xFF"}) {
    EXPECT_TRUE(parse_answers(broken).empty()) << broken;
  }
}

TEST(RememberedAnswers, SurviveASaveAndLoadAndAMissingFileIsEmpty) {
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("tpn-permissions-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // Clears what an earlier run that stopped halfway may have left under the same name.
  std::filesystem::remove_all(dir);
  const auto file = dir / "config" / std::string(kFileName);
  EXPECT_TRUE(load_answers(file).empty());
  const Answers answers = {{"vip.tirtapasarnusa.id", true}};
  ASSERT_EQ(save_answers(file, answers), std::nullopt);  // creates the folder
  EXPECT_EQ(load_answers(file), answers);
  // Only the file itself is left: the atomic write leaves no temporary beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
  std::filesystem::remove_all(dir);
}

TEST(PermissionPrompt, NamesTheHost) {
  // Looks only for the host, so the wording around it can change.
  EXPECT_NE(prompt_text("vip.tirtapasarnusa.id").find("vip.tirtapasarnusa.id"), std::string::npos);
}

}  // namespace
}  // namespace tpn::permissions
