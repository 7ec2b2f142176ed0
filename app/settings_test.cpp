/*
 * Checks the settings against a made-up user in a temporary tree. It covers the documents folder
 * and config directory chosen from user-dirs.dirs and configHome, the default output file and its
 * note, how the settings file overrides built-in values, and how a missing, bad or unreadable file
 * is reported. The second fixture runs RunCommandLine with settings loaded again on each call. It
 * checks that options win over the file, that bad file values become usage errors, and what --help
 * prints. Each test changes env_ or writes files under dir_ before calling the code it checks.
 */
#include "qinghua/app/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qinghua/app/command_line.h"
#include "qinghua/app/test_support.h"

namespace qh {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// A user with a home folder, a program directory and a config directory of their own.
class UserSettingsTest : public ::testing::Test {
 protected:
  // configHome is empty, so ConfigDirectory is home/.config inside the tree.
  // mayWriteProgramDirectory is false, so the default output goes to the documents folder or home
  // rather than bin.
  UserSettingsTest() {
    std::filesystem::create_directories(dir_ / "home/.config");
    std::filesystem::create_directories(dir_ / "bin");
    env_ = {.home = dir_ / "home",
            .configHome = {},
            .programDirectory = dir_ / "bin",
            .mayWriteProgramDirectory = false};
  }

  // Writes to the path SettingsFilePath gives for the default env_, replacing the file of any
  // earlier call.
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(dir_ / "home/.config/qinghua");
    WriteFileBytes(dir_ / "home/.config/qinghua/qinghua.conf", text);
  }

  std::filesystem::path Home(const std::filesystem::path& name) const { return dir_ / "home" / name; }

  TempDir dir_;
  UserEnvironment env_;
};

TEST_F(UserSettingsTest, TheDocumentsFolderComesFromUserDirsAndFallsBackToHome) {
  // Both targets exist as directories, since DocumentsDirectory accepts only existing ones;
  // $HOME/Missing is left uncreated.
  std::filesystem::create_directories(Home("Dokumente"));
  std::filesystem::create_directories(dir_ / "elsewhere");
  struct Case {
    std::string userDirs;  // empty: no file
    std::filesystem::path documents;
  };
  // An empty userDirs means no file. "$HOME" alone yields home itself, and a relative value is
  // ignored, so both expect home.
  const std::vector<Case> cases = {
      {"", env_.home},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", Home("Dokumente")},
      {"# written by "
       "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       Home("Dokumente")},
      {"XDG_DOCUMENTS_DIR=\"" + (dir_ / "elsewhere").string() + "\"\n", dir_ / "elsewhere"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Missing\"\n", env_.home},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", env_.home},
      {"XDG_DOCUMENTS_DIR=\"relative/path\"\n", env_.home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userDirs);
    // Removing first keeps one case's file from leaking into the next; removing a file that is not
    // there is no error.
    std::filesystem::remove(Home(".config/user-dirs.dirs"));
    if (!c.userDirs.empty()) WriteFileBytes(Home(".config/user-dirs.dirs"), c.userDirs);
    // Both sides are normalized, so only the place named is compared, not how the path is spelled.
    EXPECT_EQ(std::filesystem::path(DocumentsDirectory(env_)).lexically_normal(),
              c.documents.lexically_normal());
  }
}

// One absolute configHome relocates both the settings file and user-dirs.dirs.
TEST_F(UserSettingsTest, XdgConfigHomeMovesTheSettingsFileAndUserDirs) {
  std::filesystem::create_directories(dir_ / "xdg" / "qinghua");
  std::filesystem::create_directories(Home("Docs"));
  WriteFileBytes(dir_ / "xdg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  env_.configHome = dir_ / "xdg";
  EXPECT_EQ(SettingsFilePath(env_), dir_ / "xdg/qinghua/qinghua.conf");
  EXPECT_EQ(DocumentsDirectory(env_), Home("Docs"));

  env_.configHome = "relative";  // not absolute: ignored, as the XDG rules ask
  EXPECT_EQ(SettingsFilePath(env_), Home(".config/qinghua/qinghua.conf"));
}

// user-dirs.dirs names Documents, so the two calls differ only in mayWriteProgramDirectory.
TEST_F(UserSettingsTest, TheOutputFileGoesBesideTheProgramOnlyWhenItMayWriteThere) {
  std::filesystem::create_directories(Home("Documents"));
  WriteFileBytes(Home(".config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");

  env_.mayWriteProgramDirectory = true;
  EXPECT_EQ(std::filesystem::path(DefaultOutputFile(env_).value), dir_ / "bin" / u8"情话.txt");

  env_.mayWriteProgramDirectory = false;
  const Setting output = DefaultOutputFile(env_);
  EXPECT_EQ(std::filesystem::path(output.value), Home("Documents") / u8"情话.txt");
  EXPECT_EQ(output.origin, SettingOrigin::kBuiltIn);
  // A built-in origin prints its note, which names the documents folder as the place chosen.
  EXPECT_NE(DescribeOrigin(output).find("documents folder"), std::string::npos) << DescribeOrigin(output);
}

TEST_F(UserSettingsTest, AProgramFolderThatCannotBeFoundIsSaidAndNotWrittenTo) {
  // With the directory unknown, mayWriteProgramDirectory stays false and no user-dirs.dirs exists,
  // so the output falls back to home and the note quotes the system's reason.
  env_.programDirectory.clear();
  env_.programDirectoryError = "No such file or directory";
  const UserSettings settings = LoadUserSettings(env_, "127.0.0.1:8080");
  EXPECT_EQ(PathFromUtf8(settings.output.value), Home("情话.txt"));
  EXPECT_EQ(settings.output.note,
            "in the home folder, since the program's folder cannot be found (No such file or directory)");
  EXPECT_EQ(settings.warning, "cannot find the program's folder: No such file or directory");
  // The lookup failure is only a warning; error stays about the settings file alone.
  EXPECT_TRUE(settings.error.empty());
}

TEST_F(UserSettingsTest, TheSettingsFileOverridesTheBuiltInValues) {
  struct Case {
    std::string file;
    std::string site;
    std::filesystem::path output;
    SettingOrigin outputOrigin;
  };
  // Without user-dirs.dirs, the default output is home/情话.txt. An absolute output is kept as
  // given, while "~/..." and relative paths both land under home.
  const std::vector<Case> cases = {
      {"site = a.example:81\n", "a.example:81", Home(u8"情话.txt"), SettingOrigin::kBuiltIn},
      {"output = /srv/out.txt\n", "127.0.0.1:8080", "/srv/out.txt", SettingOrigin::kSettingsFile},
      {"output = ~/notes/out.txt\n", "127.0.0.1:8080", Home("notes/out.txt"), SettingOrigin::kSettingsFile},
      {"output = notes/out.txt\n", "127.0.0.1:8080", Home("notes/out.txt"), SettingOrigin::kSettingsFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case rewrites the file, so keys of earlier cases do not carry over.
    WriteSettings(c.file);
    const UserSettings settings = LoadUserSettings(env_, "127.0.0.1:8080");
    EXPECT_EQ(settings.error, "");
    EXPECT_TRUE(settings.fileFound);
    EXPECT_EQ(settings.site.value, c.site);
    EXPECT_EQ(std::filesystem::path(settings.output.value), c.output);
    EXPECT_EQ(settings.output.origin, c.outputOrigin);
  }
  WriteSettings("\nsite = a.example\n");
  EXPECT_EQ(DescribeOrigin(LoadUserSettings(env_, "x").site),
            "settings file " + Home(".config/qinghua/qinghua.conf").string() + ":2");
}

TEST_F(UserSettingsTest, AMissingFileIsNoErrorAnUnusableOneIs) {
  // No settings file yet: fileFound is false and nothing is reported.
  UserSettings settings = LoadUserSettings(env_, "127.0.0.1:8080");
  EXPECT_FALSE(settings.fileFound);
  EXPECT_EQ(settings.error, "");
  EXPECT_EQ(settings.site.value, "127.0.0.1:8080");

  WriteSettings("site = a\nport = 80\n");
  settings = LoadUserSettings(env_, "127.0.0.1:8080");
  EXPECT_EQ(settings.error, Home(".config/qinghua/qinghua.conf").string() +
                                ": line 2: unknown key 'port' (known: site, output, encoding, retries)");
  EXPECT_EQ(settings.site.value, "127.0.0.1:8080") << "nothing of a bad file is used";

  std::filesystem::remove(Home(".config/qinghua/qinghua.conf"));
  // A directory at the settings path exists but cannot be read as a file.
  std::filesystem::create_directories(Home(".config/qinghua/qinghua.conf"));
  EXPECT_EQ(LoadUserSettings(env_, "x").error,
            "cannot read the settings file " + Home(".config/qinghua/qinghua.conf").string());
}

// The command line over the user's settings: options win, and the help shows what is in force.
class CommandLineSettingsTest : public UserSettingsTest {
 protected:
  // Each call loads the user settings again, so a file written just before is seen; the callback
  // records the Settings it is given in window_ and returns 0.
  int Run(const std::vector<std::string>& args) {
    return RunCommandLine(
        args, Console{.out = out_, .err = err_, .errIsTerminal = false},
        [this](const Settings& settings) {
          window_ = settings;
          return 0;
        },
        LoadUserSettings(env_, "127.0.0.1:8080"));
  }

  std::ostringstream out_;
  std::ostringstream err_;
  // Stays empty when the callback is never run, which the usage-error checks rely on.
  std::optional<Settings> window_;
};

TEST_F(CommandLineSettingsTest, OptionsOverrideTheSettingsFile) {
  WriteSettings("site = from-file.example\noutput = /srv/file.txt\n");
  ASSERT_EQ(Run({}), kExitOk);
  EXPECT_EQ(window_->site, "from-file.example");
  EXPECT_EQ(window_->output, "/srv/file.txt");

  ASSERT_EQ(Run({"--site", "from-option.example", "--output", "/srv/option.txt"}), kExitOk);
  EXPECT_EQ(window_->site, "from-option.example");
  EXPECT_EQ(window_->output, "/srv/option.txt");
}

TEST_F(CommandLineSettingsTest, EncodingAndRetriesComeFromTheFileUnlessAnOptionIsGiven) {
  // Both values come from the file; the options in the second run replace them.
  WriteSettings("encoding = utf-8\nretries = 3\n");
  ASSERT_EQ(Run({}), kExitOk);
  EXPECT_EQ(window_->encoding, OutputEncoding::kUtf8);
  EXPECT_EQ(window_->retries, 3) << "the window reads the file's value";
  ASSERT_EQ(Run({"--encoding", "gbk", "--retries", "0"}), kExitOk);
  EXPECT_EQ(window_->encoding, OutputEncoding::kGbk);
  EXPECT_EQ(window_->retries, 0);

  const std::string file = Home(".config/qinghua/qinghua.conf").string();
  struct Case {
    std::string text;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"encoding = big5\n",
            "qinghua: 'big5' is not an encoding: expected gbk or utf-8 (settings file " + file + ":1)\n"},
           {"\nretries = many\n",
            "qinghua: 'many' is not a number of retries from 0 to 10 (settings file " + file + ":2)\n"}}) {
    SCOPED_TRACE(c.text);
    WriteSettings(c.text);
    // err_ and window_ are reset, so neither earlier output nor an earlier successful run can
    // satisfy the checks below.
    err_.str("");
    window_.reset();
    EXPECT_EQ(Run({}), kExitUsage);
    EXPECT_TRUE(err_.str().starts_with(c.error)) << err_.str();
    EXPECT_FALSE(window_);
  }
}

TEST_F(CommandLineSettingsTest, AnUnusableSettingsFileIsAUsageErrorUnlessAnOptionReplacesIt) {
  const std::string file = Home(".config/qinghua/qinghua.conf").string();
  // The line parses as key = value, so it is the value check, not the parser, that rejects it.
  WriteSettings("site = not a host\n");
  EXPECT_EQ(Run({}), kExitUsage);
  EXPECT_NE(err_.str().find("'not a host' is not a host"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("(settings file " + file + ":1)"), std::string::npos) << err_.str();
  EXPECT_FALSE(window_);

  // The option replaces the file's bad site, so that value is no longer checked.
  EXPECT_EQ(Run({"--site", "ok.example"}), kExitOk) << "an option replaces the bad value";

  // A line without '=' fails parsing, and then no option helps.
  WriteSettings("bogus\n");
  // Cleared so the exact match below sees only this run's message.
  err_.str("");
  EXPECT_EQ(Run({"--site", "ok.example"}), kExitUsage)
      << "a file that cannot be read at all is never ignored";
  EXPECT_EQ(err_.str(), "qinghua: " + file + ": line 1: expected 'key = value', found 'bogus'\n");
  // --help still exits with success and lists the file as not used, together with its parse error.
  EXPECT_EQ(Run({"--help"}), kExitOk) << "the help still shows, with the problem";
  EXPECT_NE(out_.str().find("not used: " + file + ": line 1"), std::string::npos) << out_.str();
}

TEST_F(CommandLineSettingsTest, HelpShowsTheValuesInForceAndWhereTheyCameFrom) {
  WriteSettings("site = from-file.example\n");
  ASSERT_EQ(Run({"--help"}), kExitOk);
  const std::string help = out_.str();
  const std::string file = Home(".config/qinghua/qinghua.conf").string();
  // Help layout: two spaces, then the name padded to twelve columns ("  site      " is 2 + 4 + 6),
  // then the origin on the next line, indented by twelve spaces.
  EXPECT_NE(help.find("  site      from-file.example\n            (settings file " + file + ":1)\n"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("  output    " + (env_.home / u8"情话.txt").string() +
                      "\n            (built-in default, in the home folder"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("Settings file: " + file + "\n"), std::string::npos) << help;
  // Encoding and retries show the struct defaults gbk and 0 with an empty note, so their origin
  // reads just (built-in default).
  EXPECT_NE(help.find("  encoding  gbk\n            (built-in default)\n  retries   0\n"), std::string::npos)
      << help;
}

}  // namespace
}  // namespace qh
