#include "window/scheme_registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tpn::scheme {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAppId = "id.tirtapasarnusa.desktop";
constexpr std::string_view kEntry = "id.tirtapasarnusa.desktop.desktop";

// Gives an empty string for a file that cannot be opened, so a missing file shows up as a failed
// comparison. Binary mode keeps the bytes as they are on disk.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the next line runs. The parent folder has to exist already.
void write(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

struct ProcessResult {
  // Stays -1 when there is no exit code, for instance when a signal ended the program. 127 means
  // that the program could not be started.
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs a program (no shell in between) with extra environment variables.
ProcessResult run(const std::vector<std::string>& argv,
                  const std::vector<std::pair<std::string, std::string>>& env = {}) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  // In the child both output streams go into the pipe. The original descriptors are closed
  // afterwards, since a spare write end would keep the pipe open.
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    // Set after the fork, so the variables reach the started program but not the test process or
    // later runs.
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    // execvp wants an array of mutable pointers that ends in a null pointer. The pointers refer to
    // the strings in argv, which stay alive until the exec replaces the process.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The parent has just closed its own write end; otherwise read would never report the end of the
  // output. The pipe is drained before waitpid because a child that fills it would block while the
  // parent waits for it to exit.
  ProcessResult r;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) r.output.append(buf, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class SchemeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, which is why it gets a mutable buffer and
    // root_ is taken from that buffer only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "tpn-scheme-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// ---- Exec quoting ----

struct QuoteCase {
  const char* arg;
  const char* quoted;  // as written in the file
};

void PrintTo(const QuoteCase& c, std::ostream* os) {
  *os << c.arg;
}

class ExecQuoting : public ::testing::TestWithParam<QuoteCase> {};

// Two layers apply in turn. Exec quoting puts a backslash before a quote, backtick, dollar or
// backslash, then the string escaping of the file doubles each backslash. For /a$b the first gives
// /a\$b and the second /a\\$b.
TEST_P(ExecQuoting, QuotesAndEscapesBothLayers) {
  EXPECT_EQ(quote_exec_argument(GetParam().arg), GetParam().quoted);
}

// A backslash becomes two in the first layer and four in the second. "%" is doubled because a
// single one starts a field code such as %u. Newline and tab are touched by the string layer alone
// and become \n and \t with one backslash. Characters such as ";" or "'" need nothing inside
// double quotes.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExecQuoting,
    ::testing::Values(QuoteCase{"/opt/tpn/tpn", R"("/opt/tpn/tpn")"},
                      QuoteCase{"/opt/My App/tpn", R"("/opt/My App/tpn")"},
                      QuoteCase{"/a\"b", R"("/a\\"b")"},   // \" then \\ for the backslash
                      QuoteCase{"/a$b", R"("/a\\$b")"},    //
                      QuoteCase{"/a`b", R"("/a\\`b")"},    //
                      QuoteCase{"/a\\b", R"("/a\\\\b")"},  // four backslashes for one
                      QuoteCase{"/100%/tpn", R"("/100%%/tpn")"},
                      QuoteCase{"/a'b;c&d|e*f?g#h(i)<j>~k", R"("/a'b;c&d|e*f?g#h(i)<j>~k")"},
                      QuoteCase{"/a\nb\tc", R"("/a\nb\tc")"},
                      QuoteCase{"/tpn/\xC3\xA9\xE6\x97\xA5", "\"/tpn/\xC3\xA9\xE6\x97\xA5\""}));

// An empty optional is the refusal, so a caller can tell it from a quoted text.
TEST(ExecQuoting, RefusesWhatADesktopEntryCannotHold) {
  // The literal is split because a hex escape takes in every hex digit that follows: "\x01b" would
  // be read as a single character.
  EXPECT_FALSE(
      quote_exec_argument("/a\x01"
                          "b"));
  EXPECT_FALSE(
      quote_exec_argument("/a\x7F"
                          "b"));
  EXPECT_FALSE(
      quote_exec_argument("/a\xFF"
                          "b"));
  EXPECT_FALSE(quote_exec_argument("/a\xC0\xAF"));      // overlong "/"
  EXPECT_FALSE(quote_exec_argument("/a\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(quote_exec_argument("/a\xC3"));          // cut short
}

// ---- The desktop entry ----

TEST(DesktopEntry, IsTheWholeLauncherEntryWithTheSchemeHandler) {
  EXPECT_EQ(desktop_entry_name(kAppId), kEntry);
  EXPECT_EQ(desktop_entry_text("/opt/TPN Desktop/tpn"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=TPN\n"
            "Comment=Aplikasi desktop Tirta Pasar Nusa\n"
            "Exec=\"/opt/TPN Desktop/tpn\" %u\n"
            "Icon=id.tirtapasarnusa.desktop\n"
            "Terminal=false\n"
            "StartupNotify=true\n"
            "StartupWMClass=id.tirtapasarnusa.desktop\n"
            "SingleMainWindow=true\n"
            "X-GNOME-UsesNotifications=true\n"
            "Categories=Office;Finance;\n"
            "Keywords=saham;komunitas;investasi;bursa;trading;stock;Tirta Pasar Nusa;\n"
            "MimeType=x-scheme-handler/tpn-app;\n");
  // The user's copy is the same entry, marked as the client's own.
  EXPECT_EQ(user_entry_text("/opt/tpn"),
            *desktop_entry_text("/opt/tpn") + "X-TPN-Written-By=tpn-desktop\n");
}

TEST(DesktopEntry, OnlyTheClientsOwnMarkCounts) {
  EXPECT_TRUE(written_by_client(*user_entry_text("/opt/tpn")));
  EXPECT_TRUE(written_by_client("[Desktop Entry]\r\nName=x\r\nX-TPN-Written-By = tpn-desktop\r\n"));
  EXPECT_FALSE(written_by_client(*desktop_entry_text("/opt/tpn")));  // the package's
  EXPECT_FALSE(written_by_client("[Desktop Entry]\nX-TPN-Written-By=someone-else\n"));
  EXPECT_FALSE(written_by_client("[Desktop Action x]\nX-TPN-Written-By=tpn-desktop\n"));
  EXPECT_FALSE(written_by_client("[Desktop Entry]\n# X-TPN-Written-By=tpn-desktop\n"));
  EXPECT_FALSE(written_by_client(""));
}

// What desktop-file-validate finds in an entry, one line each; "" when it is valid. Debian 12's
// validator (desktop-file-utils 0.26) predates the standard SingleMainWindow key and reports it
// as an unknown key: that one finding is left out, every other one counts.
std::string validation_findings(const fs::path& entry) {
  const ProcessResult r = run({"desktop-file-validate", entry.string()});
  const std::string known = entry.string() +
                            ": error: file contains key \"SingleMainWindow\" in group \"Desktop "
                            "Entry\", but keys extending the format should start with \"X-\"";
  std::string findings;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line != known) findings += line + "\n";
  }
  const bool only_known = r.status == 0 || r.output == known + "\n";
  if (!only_known && findings.empty()) findings = "exit status " + std::to_string(r.status);
  return findings;
}

// Paths whose quoting goes wrong easily; each must give a valid entry.
const std::vector<std::string> kAwkwardDirs = {
    "plain",      "with space",  "quote\"d",    "single'quoted",  "dollar$HOME",
    "back`tick`", "back\\slash", "per%cent %u", "semi;amp&pipe|", "\xC3\xA9t\xC3\xA9"};

class DesktopEntryValidates : public SchemeFiles,
                              public ::testing::WithParamInterface<std::string> {};

TEST_P(DesktopEntryValidates, WithDesktopFileValidate) {
  const fs::path data = root_ / "data", config = root_ / "config";
  const fs::path exe = root_ / "bin" / GetParam() / "tpn";
  ASSERT_EQ(register_scheme(exe, kAppId, data, config), std::nullopt);
  const fs::path entry = data / "applications" / kEntry;
  EXPECT_EQ(validation_findings(entry), "") << read(entry);
}

INSTANTIATE_TEST_SUITE_P(Dirs, DesktopEntryValidates, ::testing::ValuesIn(kAwkwardDirs));

// The desktop's own launcher reads the entry back: the executable and the link arrive intact,
// also from a folder whose name holds "%" (started through env).
class LaunchedByGio : public SchemeFiles, public ::testing::WithParamInterface<std::string> {};

TEST_P(LaunchedByGio, OpensALinkWithTheRegisteredExecutable) {
  const fs::path data = root_ / "data", config = root_ / "config", out = root_ / "out";
  const fs::path dir = root_ / "bin" / GetParam();
  const fs::path exe = dir / "tpn";
  fs::create_directories(dir);
  write(exe,
        "#!/bin/sh\n{ printf '%s\\n' \"$0\" \"$#\" \"$1\"; } > \"$TPN_TEST_OUT.tmp\"\n"
        "mv \"$TPN_TEST_OUT.tmp\" \"$TPN_TEST_OUT\"\n");
  fs::permissions(exe, fs::perms::owner_all);
  ASSERT_EQ(register_scheme(exe, kAppId, data, config), std::nullopt);

  // The percent escapes and the "+" must reach the program as they are; a launcher step that
  // decoded them would change the code.
  const std::string link = "tpn-app://auth?code=a%26b%3Dc+%E6%97%A5";
  // The XDG variables make gio look in the temporary folders for the user's entries. TPN_TEST_OUT
  // is inherited by the program that gio starts.
  const ProcessResult r = run({"gio", "open", link}, {{"XDG_DATA_HOME", data.string()},
                                                      {"XDG_CONFIG_HOME", config.string()},
                                                      {"TPN_TEST_OUT", out.string()}});
  ASSERT_EQ(r.status, 0) << r.output;
  // gio starts the handler without waiting for it; on a busy machine the shell it starts may
  // take a while to be scheduled.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 25 ms and ends as soon as the file appears. If it never does, read() gives an
  // empty string and the comparison fails.
  while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // The count of 1 shows that neither the path nor the link was split into several arguments.
  EXPECT_EQ(read(out), exe.string() + "\n1\n" + link + "\n");
}

// Each name holds characters that a shell, the entry's string escaping or the field codes would
// treat specially. "%c %u" must stay part of the folder name and not be filled in.
INSTANTIATE_TEST_SUITE_P(Dirs, LaunchedByGio,
                         ::testing::Values("with space", "quote\"d single'q", "dollar$HOME",
                                           "back`tick`", "back\\slash \\\\ \\$",
                                           "semi;amp&pipe| #x", "per%cent %u 100%%",
                                           "\xC3\xA9t\xC3\xA9"));

// ---- mimeapps.list ----

struct MimeCase {
  // Becomes part of the test's name through the function at the end of the list, so it must be
  // unique and hold only letters and digits.
  const char* name;
  std::string before;
  std::string after;
};

void PrintTo(const MimeCase& c, std::ostream* os) {
  *os << c.name;
}

class MimeApps : public ::testing::TestWithParam<MimeCase> {};

TEST_P(MimeApps, SetsTheHandlerAndKeepsEverythingElse) {
  const std::string once = update_mimeapps(GetParam().before, kEntry);
  EXPECT_EQ(once, GetParam().after);
  // A second update must change nothing, since each registration runs over the file that the last
  // one left.
  EXPECT_EQ(update_mimeapps(once, kEntry), once);
}

const std::string kMark = "# x-scheme-handler/tpn-app: written by tpn-desktop";
const std::string kOwnLine = "x-scheme-handler/tpn-app=id.tirtapasarnusa.desktop.desktop";
const std::string kSet = kMark + "\n" + kOwnLine;

// The key is set in every [Default Applications] group and nowhere else. A missing key goes after
// the group's last entry, before the blank line; a missing group goes at the end, after a blank
// line unless the file was empty. The key must match in full, so tpn-app2 stays, while blanks
// around "=" do not matter. In a file with \r\n endings the replaced line ends in \n and the
// others keep theirs.
INSTANTIATE_TEST_SUITE_P(
    Files, MimeApps,
    ::testing::Values(
        MimeCase{"Empty", "", "[Default Applications]\n" + kSet + "\n"},
        MimeCase{"OtherSectionsOnly", "# mine\n[Added Associations]\ntext/plain=ed.desktop;\n",
                 "# mine\n[Added Associations]\ntext/plain=ed.desktop;\n\n"
                 "[Default Applications]\n" +
                     kSet + "\n"},
        MimeCase{"NoFinalNewline", "[Added Associations]\ntext/plain=ed.desktop;",
                 "[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\n" + kSet +
                     "\n"},
        MimeCase{"SectionWithoutKey",
                 "[Default Applications]\ntext/html=firefox.desktop\n"
                 "x-scheme-handler/tpn-app2=other.desktop\n\n"
                 "[Added Associations]\nx-scheme-handler/tpn-app=old.desktop;\n",
                 "[Default Applications]\ntext/html=firefox.desktop\n"
                 "x-scheme-handler/tpn-app2=other.desktop\n" +
                     kSet +
                     "\n\n"
                     "[Added Associations]\nx-scheme-handler/tpn-app=old.desktop;\n"},
        MimeCase{"EmptySection", "[Default Applications]\n[Removed Associations]\na/b=c\n",
                 "[Default Applications]\n" + kSet + "\n[Removed Associations]\na/b=c\n"},
        MimeCase{
            "KeyReplacedInPlace",
            "[Default Applications]\r\n# comment\r\n"
            "x-scheme-handler/tpn-app = old.desktop\r\ntext/html=firefox.desktop\r\n",
            "[Default Applications]\r\n# comment\r\n" + kSet + "\ntext/html=firefox.desktop\r\n"},
        MimeCase{"KeyInEveryDefaultsGroup",
                 "[Default Applications]\nx-scheme-handler/tpn-app=a.desktop\n"
                 "[Other]\nx-scheme-handler/tpn-app=keep.desktop\n"
                 "[Default Applications]\nx-scheme-handler/tpn-app=b.desktop;\n",
                 "[Default Applications]\n" + kSet +
                     "\n[Other]\nx-scheme-handler/tpn-app=keep.desktop\n"
                     "[Default Applications]\n" +
                     kSet + "\n"}),
    [](const auto& info) { return info.param.name; });

TEST(MimeApps, AMarkAlreadyAboveTheKeyIsKept) {
  // A desktop that set another handler since keeps comments above the key it changed.
  EXPECT_EQ(update_mimeapps("[Default Applications]\n" + kMark + "\nx-scheme-handler/tpn-app=b;\n",
                            kEntry),
            "[Default Applications]\n" + kSet + "\n");
}

// Removal takes out the client's own association and nothing else.
TEST(MimeApps, RemovesOnlyTheClientsOwnAssociation) {
  const std::string others =
      "# my defaults\n[Default Applications]\ntext/html=firefox.desktop\n"
      "x-scheme-handler/tpn-app2=other.desktop\n\n[Added Associations]\n"
      "x-scheme-handler/tpn-app=id.tirtapasarnusa.desktop.desktop;\n";
  for (const std::string& before : std::vector<std::string>{
           "", others, "[Added Associations]", "[Default Applications]\r\na/b=c.desktop\r\n"}) {
    const std::string registered = update_mimeapps(before, kEntry);
    auto removed = remove_own_mimeapps_default(registered, kEntry);
    ASSERT_TRUE(removed) << before;
    // Exactly the two lines registration added are gone (a section it added stays, empty).
    std::string expected = registered;
    expected.erase(expected.find(kSet + "\n"), kSet.size() + 1);
    EXPECT_EQ(*removed, expected) << before;
    EXPECT_EQ(remove_own_mimeapps_default(*removed, kEntry), std::nullopt);
  }
  // Set by someone else, or changed since: left alone.
  for (const std::string& text : std::vector<std::string>{
           "[Default Applications]\n" + kOwnLine + "\n",                   // no mark
           "[Default Applications]\n" + kMark + "\n\n" + kOwnLine + "\n",  // not right above
           "[Default Applications]\n" + kMark + "\nx-scheme-handler/tpn-app=b.desktop\n",
           "[Default Applications]\n" + kMark + "\n" + kOwnLine + ";\n",  // a desktop's own form
           "[Added Associations]\n" + kSet + "\n",                        // another section
       }) {
    EXPECT_EQ(remove_own_mimeapps_default(text, kEntry), std::nullopt) << text;
  }
  // No final newline: none added.
  EXPECT_EQ(remove_own_mimeapps_default("[Default Applications]\n" + kSet + "\na/b=c", kEntry),
            "[Default Applications]\na/b=c");
}

// ---- Writing ----

TEST_F(SchemeFiles, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
  const fs::path file = root_ / "f.txt";
  // Longer than the new text, so a write that did not truncate or replace the file would leave a
  // tail behind.
  write(file, "old contents that are longer");
  ASSERT_EQ(write_file_atomically(file, "new"), std::nullopt);
  EXPECT_EQ(read(file), "new");
  // The result is mode 0644: writable by the owner, readable by everyone.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  // One entry in the folder means that f.txt is alone and no temporary file was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator{}), 1);

  // The parent folder is not created by this function; a missing one is reported as an error.
  EXPECT_NE(write_file_atomically(root_ / "missing" / "f.txt", "x"), std::nullopt);
  // A folder in the way of the rename: the old one stays, the temporary file goes.
  fs::create_directories(root_ / "dir" / "inside");
  EXPECT_NE(write_file_atomically(root_ / "dir", "x"), std::nullopt);
  EXPECT_TRUE(fs::is_directory(root_ / "dir" / "inside"));
  // The two entries are f.txt and dir, so the failed write cleaned up after itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator{}), 2);
}

TEST_F(SchemeFiles, RegistrationWritesBothFilesAndKeepsTheUsersOthers) {
  const fs::path data = root_ / "data", config = root_ / "config";
  fs::create_directories(config);
  // Starts with an old handler for the scheme and an unrelated default, to see the first replaced
  // and the second kept.
  write(config / "mimeapps.list",
        "[Default Applications]\ntext/html=firefox.desktop\n"
        "x-scheme-handler/tpn-app=stale.desktop\n");

  // GLib only offers entries whose program exists.
  for (const char* name : {"one", "two"}) {
    fs::create_directories(root_ / name);
    write(root_ / name / "tpn", "#!/bin/sh\n");
    fs::permissions(root_ / name / "tpn", fs::perms::owner_all);
  }
  ASSERT_EQ(register_scheme(root_ / "one" / "tpn", kAppId, data, config), std::nullopt);
  ASSERT_EQ(register_scheme(root_ / "two" / "tpn", kAppId, data, config), std::nullopt);

  // The entry names the executable that registered last.
  const std::string exec_line = "\nExec=\"" + (root_ / "two" / "tpn").string() + "\" %u\n";
  // The searched text begins and ends with a line break, so it must match the whole Exec line and
  // not a part of one.
  EXPECT_NE(read(data / "applications" / kEntry).find(exec_line), std::string::npos);
  // Two registrations leave a single line for the scheme: the stale value was replaced in place
  // and then set again.
  EXPECT_EQ(read(config / "mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop\n" + kSet + "\n");

  // The desktop's own lookup agrees.
  const ProcessResult r =
      run({"gio", "mime", "x-scheme-handler/tpn-app"},
          {{"XDG_DATA_HOME", data.string()}, {"XDG_CONFIG_HOME", config.string()}});
  EXPECT_EQ(r.status, 0);
  // Only the colon and the entry name are looked for, because the words before them can depend on
  // the language.
  EXPECT_NE(r.output.find(": " + std::string(kEntry)), std::string::npos) << r.output;
}

TEST_F(SchemeFiles, RegistrationStopsAtTheFirstFailure) {
  // An ordinary file where a folder is needed makes creating anything below it fail, even when the
  // tests run with rights that ignore file permissions.
  const fs::path blocker = root_ / "not-a-folder";
  write(blocker, "");

  // Relative path: nothing written at all.
  EXPECT_NE(register_scheme("tpn", kAppId, root_ / "d1", root_ / "c1"), std::nullopt);
  EXPECT_FALSE(fs::exists(root_ / "d1"));
  EXPECT_FALSE(fs::exists(root_ / "c1"));

  // The entry cannot be written: the association is not written either.
  EXPECT_NE(register_scheme("/opt/tpn", kAppId, blocker, root_ / "c2"), std::nullopt);
  // The entry comes first, so its failure leaves no association pointing at an entry that was not
  // written.
  EXPECT_FALSE(fs::exists(root_ / "c2"));

  // The association cannot be written: the entry is there, the error is reported.
  EXPECT_NE(register_scheme("/opt/tpn", kAppId, root_ / "d3", blocker), std::nullopt);
  EXPECT_TRUE(fs::exists(root_ / "d3" / "applications" / kEntry));

  // A path the entry cannot hold.
  EXPECT_NE(register_scheme("/opt/\x01/tpn", kAppId, root_ / "d4", root_ / "c4"), std::nullopt);
  // The path is refused during quoting because of the control character, so the association step
  // is not reached.
  EXPECT_FALSE(fs::exists(root_ / "c4"));
}

// A portable copy registered itself in a home with other entries and a mimeapps.list that is a
// link; then the package's client starts there: exactly the copy's entry and association go.
TEST_F(SchemeFiles, PackagedStartRemovesExactlyWhatAPortableCopyWrote) {
  const fs::path data = root_ / "data", config = root_ / "config", dotfiles = root_ / "dotfiles";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  fs::create_directories(dotfiles);
  const std::string other_entry = "[Desktop Entry]\nType=Application\nName=Ed\nExec=ed\n";
  write(data / "applications" / "ed.desktop", other_entry);
  const std::string mimeapps =
      "# kept: a comment\n[Default Applications]\ntext/html=firefox.desktop\n"
      "x-scheme-handler/mailto=thunderbird.desktop\n\n[Added Associations]\n"
      "text/plain=ed.desktop;\n";
  write(dotfiles / "mimeapps.list", mimeapps);
  fs::create_symlink(dotfiles / "mimeapps.list", config / "mimeapps.list");

  ASSERT_EQ(register_scheme("/home/u/Unduhan/tpn-desktop", kAppId, data, config), std::nullopt);
  ASSERT_TRUE(fs::exists(data / "applications" / kEntry));
  ASSERT_NE(read(config / "mimeapps.list"), mimeapps);

  ASSERT_EQ(unregister_scheme(kAppId, data, config), std::nullopt);
  EXPECT_FALSE(fs::exists(data / "applications" / kEntry));
  EXPECT_EQ(read(data / "applications" / "ed.desktop"), other_entry);
  EXPECT_TRUE(fs::is_symlink(config / "mimeapps.list"));
  EXPECT_EQ(read(dotfiles / "mimeapps.list"), mimeapps);
  EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator{}), 1);

  // A second start finds nothing of its own and changes nothing.
  ASSERT_EQ(unregister_scheme(kAppId, data, config), std::nullopt);
  EXPECT_EQ(read(dotfiles / "mimeapps.list"), mimeapps);
}

TEST_F(SchemeFiles, PackagedStartLeavesWhatItDidNotWrite) {
  const fs::path data = root_ / "data", config = root_ / "config";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  // The user's own entry of this name (unmarked), an association without the mark, and an
  // entry that is a link.
  const std::string own = *desktop_entry_text("/opt/mine/tpn");
  write(data / "applications" / kEntry, own);
  const std::string mimeapps = "[Default Applications]\n" + kOwnLine + "\n";
  write(config / "mimeapps.list", mimeapps);
  ASSERT_EQ(unregister_scheme(kAppId, data, config), std::nullopt);
  EXPECT_EQ(read(data / "applications" / kEntry), own);
  EXPECT_EQ(read(config / "mimeapps.list"), mimeapps);

  fs::remove(data / "applications" / kEntry);
  write(root_ / "marked.desktop", *user_entry_text("/opt/mine/tpn"));
  fs::create_symlink(root_ / "marked.desktop", data / "applications" / kEntry);
  ASSERT_EQ(unregister_scheme(kAppId, data, config), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(data / "applications" / kEntry));

  // Nothing there at all: nothing to do, nothing created.
  ASSERT_EQ(unregister_scheme(kAppId, root_ / "d2", root_ / "c2"), std::nullopt);
  EXPECT_FALSE(fs::exists(root_ / "d2"));
  EXPECT_FALSE(fs::exists(root_ / "c2"));
}

TEST_F(SchemeFiles, PortableStartReplacesItsEntryForAnExecutableThatIsGone) {
  const fs::path data = root_ / "data", config = root_ / "config";
  fs::create_directories(root_ / "old");
  write(root_ / "old" / "tpn", "#!/bin/sh\n");
  ASSERT_EQ(register_scheme(root_ / "old" / "tpn", kAppId, data, config), std::nullopt);
  fs::remove_all(root_ / "old");

  fs::create_directories(root_ / "new");
  write(root_ / "new" / "tpn", "#!/bin/sh\n");
  fs::permissions(root_ / "new" / "tpn", fs::perms::owner_all);
  ASSERT_EQ(register_scheme(root_ / "new" / "tpn", kAppId, data, config), std::nullopt);
  EXPECT_EQ(read(data / "applications" / kEntry), *user_entry_text(root_ / "new" / "tpn"));
  const std::string mimeapps = read(config / "mimeapps.list");
  EXPECT_EQ(mimeapps, "[Default Applications]\n" + kSet + "\n");

  // A start that changes nothing rewrites nothing (a write would replace the file).
  const auto inode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto mimeapps_inode = inode(config / "mimeapps.list");
  const auto entry_inode = inode(data / "applications" / kEntry);
  ASSERT_EQ(register_scheme(root_ / "new" / "tpn", kAppId, data, config), std::nullopt);
  EXPECT_EQ(inode(config / "mimeapps.list"), mimeapps_inode);
  EXPECT_EQ(inode(data / "applications" / kEntry), entry_inode);
}

// ---- An installed package's entry ----

TEST(DesktopEntry, ProgramOfTheExecLine) {
  // What the client writes reads back as the path it wrote, also through env for "%".
  for (const std::string& dir : kAwkwardDirs) {
    const std::string exe = "/opt/" + dir + "/tpn";
    EXPECT_EQ(entry_program(*desktop_entry_text(exe)), exe) << dir;
  }
  const auto program = [](std::string_view exec) {
    return entry_program("[Desktop Entry]\nName=x\nExec=" + std::string(exec) + "\n");
  };
  EXPECT_EQ(program("tpn-desktop %u"), "tpn-desktop");
  EXPECT_EQ(program("  /usr/bin/tpn-desktop"), "/usr/bin/tpn-desktop");
  // "\s" is a blank, which parts the arguments unless it is quoted.
  EXPECT_EQ(program(R"("/opt/a\sb/tpn" %U)"), "/opt/a b/tpn");
  EXPECT_EQ(program(R"(/opt/a\sb/tpn %U)"), "/opt/a");
  EXPECT_EQ(program("env LANG=C /opt/tpn %u"), "/opt/tpn");
  EXPECT_EQ(program("env"), std::nullopt);
  EXPECT_EQ(program("\"/opt/open"), std::nullopt);
  EXPECT_EQ(program("%u"), std::nullopt);
  EXPECT_EQ(program(""), std::nullopt);
  EXPECT_EQ(entry_program("[Desktop Action new]\nExec=/opt/tpn\n"), std::nullopt);
  EXPECT_EQ(entry_program("[Desktop Entry]\nName=x\n"), std::nullopt);
}

// A home and a system data folder where a package may install its entry of the client's name,
// and two executables: the package's and a portable copy's.
struct Installation {
  explicit Installation(const fs::path& root)
      : root(root),
        data(root / "data"),
        config(root / "config"),
        system(root / "usr" / "share"),
        package_exe(root / "bin" / "tpn-desktop"),
        portable_exe(root / "Unduhan" / "tpn-desktop") {
    fs::create_directories(system / "applications");
    for (const fs::path& exe : {package_exe, portable_exe}) {
      fs::create_directories(exe.parent_path());
      write(exe, "#!/bin/sh\n");
      fs::permissions(exe, fs::perms::owner_all);
    }
  }
  // The system's folders: one before the package's, and a search path with the package's
  // program folder second.
  SchemeFolders folders() const {
    return {data,
            config,
            {root / "local", system},
            (root / "nowhere").string() + ":" + (root / "bin").string()};
  }
  bool takes() const {
    return installed_entry_takes_scheme(kAppId, folders().data_dirs, folders().search_path);
  }
  // Puts the entry in the system folder and renews the folder's cache, as the package manager's
  // trigger does after an install (`cached` false: as when no trigger ran).
  void install(std::string_view text, bool cached = true) const {
    write(system / "applications" / kEntry, text);
    fs::remove(system / "applications" / "mimeinfo.cache");
    if (cached) {
      const ProcessResult r = run({"update-desktop-database", (system / "applications").string()});
      EXPECT_EQ(r.status, 0) << r.output;
    }
  }
  fs::path root, data, config, system, package_exe, portable_exe;
};

TEST_F(SchemeFiles, APortableStartLeavesTheSchemeToAnInstalledPackage) {
  const Installation in(root_);
  const fs::path user_entry = in.data / "applications" / kEntry;
  fs::create_directories(in.data / "applications");
  fs::create_directories(in.config);
  const std::string other = "[Desktop Entry]\nType=Application\nName=Ed\nExec=ed\n";
  write(in.data / "applications" / "ed.desktop", other);
  const std::string mimeapps = "# mine\n[Default Applications]\ntext/html=firefox.desktop\n";
  write(in.config / "mimeapps.list", mimeapps);

  // No package: the portable copy registers itself, at every start.
  ASSERT_EQ(settle_scheme(in.portable_exe, kAppId, "portable", in.folders()), std::nullopt);
  ASSERT_EQ(read(user_entry), *user_entry_text(in.portable_exe));
  ASSERT_NE(read(in.config / "mimeapps.list").find(kSet), std::string::npos);

  // The package is installed: its entry has no mark. The next portable start removes exactly
  // what it wrote, and writes nothing again at the start after.
  in.install(*desktop_entry_text(in.package_exe));
  for (int start = 0; start < 2; ++start) {
    ASSERT_EQ(settle_scheme(in.portable_exe, kAppId, "portable", in.folders()), std::nullopt);
    EXPECT_FALSE(fs::exists(user_entry)) << start;
    EXPECT_EQ(read(in.config / "mimeapps.list"), mimeapps) << start;
    EXPECT_EQ(read(in.data / "applications" / "ed.desktop"), other);
  }

  // An earlier build's entry carries no mark: it is the user's, and stays.
  const std::string unmarked = *desktop_entry_text(in.portable_exe);
  write(user_entry, unmarked);
  ASSERT_EQ(settle_scheme(in.portable_exe, kAppId, "portable", in.folders()), std::nullopt);
  EXPECT_EQ(read(user_entry), unmarked);
  EXPECT_EQ(read(in.config / "mimeapps.list"), mimeapps);

  // The package is removed again: the portable copy registers itself once more.
  fs::remove(in.system / "applications" / kEntry);
  fs::remove(user_entry);
  ASSERT_EQ(settle_scheme(in.portable_exe, kAppId, "portable", in.folders()), std::nullopt);
  EXPECT_EQ(read(user_entry), *user_entry_text(in.portable_exe));
}

TEST_F(SchemeFiles, OnlyAnInstalledEntryThatCanTakeTheSchemeCounts) {
  const Installation in(root_);
  const std::string package = *desktop_entry_text(in.package_exe);
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = package;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::string exec = "Exec=\"" + in.package_exe.string() + "\" %u";
  write(in.root / "bin" / "notes", "#!/bin/sh\n");
  struct Case {
    const char* what;
    std::string entry;  // in the system folder; "" for none
    bool takes;
    bool cached = true;
  };
  const std::vector<Case> cases = {
      {"the package's entry", package, true},
      {"a bare program name found on the search path", replaced(exec, "Exec=tpn-desktop %u"), true},
      {"a program started through env", replaced(exec, "Exec=env " + exec.substr(5)), true},
      {"no entry", "", false},
      {"a copy's entry, marked", *user_entry_text(in.package_exe), false},
      {"a program that is gone", *desktop_entry_text(root_ / "gone" / "tpn-desktop"), false},
      {"a bare name on no folder of the search path", replaced(exec, "Exec=tpn-gone %u"), false},
      {"a relative program path", replaced(exec, "Exec=bin/tpn-desktop %u"), false},
      {"a program that is not executable", *desktop_entry_text(in.root / "bin" / "notes"), false},
      {"a program that is a folder", *desktop_entry_text(in.root / "bin"), false},
      {"a hidden entry", package + "Hidden=true\n", false},
      {"no scheme", replaced("MimeType=x-scheme-handler/tpn-app;", "MimeType=text/plain;"), false},
      {"no Exec key", replaced(exec + "\n", ""), false},
      {"the package's entry, not in the folder's cache", package, false, false},
  };
  for (const Case& c : cases) {
    fs::remove(in.system / "applications" / kEntry);
    if (!c.entry.empty()) in.install(c.entry, c.cached);
    EXPECT_EQ(in.takes(), c.takes) << c.what;
    // Whatever the portable start decides, it does it whole: its entry is there or it is not.
    const fs::path user_entry = in.data / "applications" / kEntry;
    ASSERT_EQ(settle_scheme(in.portable_exe, kAppId, "portable", in.folders()), std::nullopt)
        << c.what;
    EXPECT_EQ(fs::exists(user_entry), !c.takes) << c.what;
  }

  // A cache that lists the entry for other types only.
  in.install(package, false);
  write(in.system / "applications" / "mimeinfo.cache",
        "[MIME Cache]\nx-scheme-handler/tpn-app=other.desktop;\ntext/plain=" + std::string(kEntry) +
            ";\n");
  EXPECT_FALSE(in.takes());

  // The first folder that holds the name decides, as it does for the desktop: an entry there
  // that cannot take the scheme hides a good one further down.
  in.install(package);
  fs::create_directories(in.root / "local" / "applications");
  write(in.root / "local" / "applications" / kEntry, package + "Hidden=true\n");
  EXPECT_FALSE(in.takes());
  fs::remove(in.root / "local" / "applications" / kEntry);
  EXPECT_TRUE(in.takes());
  EXPECT_FALSE(installed_entry_takes_scheme(kAppId, {}, in.folders().search_path));
}

// A packaged start clears what a copy wrote whether or not its package's entry is found.
TEST_F(SchemeFiles, APackagedStartNeverRegisters) {
  const Installation in(root_);
  for (bool installed : {false, true}) {
    if (installed) in.install(*desktop_entry_text(in.package_exe));
    ASSERT_EQ(register_scheme(in.portable_exe, kAppId, in.data, in.config), std::nullopt);
    ASSERT_EQ(settle_scheme(in.package_exe, kAppId, "deb", in.folders()), std::nullopt);
    EXPECT_FALSE(fs::exists(in.data / "applications" / kEntry)) << installed;
    EXPECT_EQ(read(in.config / "mimeapps.list"), "[Default Applications]\n") << installed;
  }
}

TEST(Kinds, OnlyThePackagedClientLeavesRegistrationToItsPackage) {
  EXPECT_FALSE(registers_for_user("deb"));
  for (const char* kind : {"", "portable", "nsis", "msi"}) EXPECT_TRUE(registers_for_user(kind));
}

// ---- Windows registry rows ----

TEST(WindowsRegistry, TheFourRowsWithTheCommandLineQuoted) {
  // A row is the key, the value name and the data; an empty name stands for the key's default
  // value. The command quotes both the program and %1, so the blank in the user folder does not
  // split the path and the link stays one argument. The icon path takes no quotes, only the index
  // after the comma.
  const std::vector<RegistryRow> want{
      {"Software\\Classes\\tpn-app", "", "URL:id.tirtapasarnusa.desktop protocol"},
      {"Software\\Classes\\tpn-app", "URL Protocol", ""},
      {"Software\\Classes\\tpn-app\\DefaultIcon", "",
       "C:\\Users\\Budi Santoso\\AppData\\Local\\TPN\\TPN.exe,0"},
      {"Software\\Classes\\tpn-app\\shell\\open\\command", "",
       "\"C:\\Users\\Budi Santoso\\AppData\\Local\\TPN\\TPN.exe\" \"%1\""},
  };
  // The rows are plain data, so they can be compared without a registry.
  EXPECT_EQ(windows_registry_rows("C:\\Users\\Budi Santoso\\AppData\\Local\\TPN\\TPN.exe", kAppId),
            want);
}

}  // namespace
}  // namespace tpn::scheme
