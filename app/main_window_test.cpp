/*
 * Tests of MainWindow under one offscreen QApplication, driven by a fake page source that tags
 * each page's text with the nesting depth of the run that asked for it, so the output file shows
 * which run wrote what and in what order. Clicks and closes are queued and then delivered while a
 * run's request yields to the window through ProcessPendingMessages; that is how nested runs and
 * closes in mid-run are staged. ExecStartingWith runs the real event loop for tests that need
 * finished() to end it, with a watchdog.
 */
#include "qinghua/app/main_window.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qinghua/app/stop_signals.h"
#include "qinghua/app/test_support.h"
#include "qinghua/system/messages.h"
#include "qinghua/testing/loopback_server.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

using test::TempDir;

// One QApplication for every window test (tests run with QT_QPA_PLATFORM=offscreen).
class QtEnvironment : public ::testing::Environment {
 public:
  // Passing 0 for overwrite keeps a platform the caller chose.
  void SetUp() override {
    // Run directly rather than through ctest, the binary would otherwise look for a display.
    setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
    // QApplication holds on to argc and argv, so both are members that outlive it rather than
    // locals.
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  // Nine chars: the eight of "app_test" and the terminator, writable as argv requires.
  char name_[9] = "app_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
// Registered during static initialization, before any test runs; gtest takes ownership of the
// environment.
[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QString Q(std::u8string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// For example PageText(7, "1:") is "\r\n1:7\r\n", one page holding one saying.
std::string PageText(int page, const std::string& tag) {
  return "\r\n" + tag + std::to_string(page) + "\r\n";
}

// Pages(2, 3, "1:") is "\r\n1:2\r\n\r\n1:3\r\n"; empty when from exceeds to.
std::string Pages(int from, int to, const std::string& tag) {
  std::string text;
  for (int page = from; page <= to; ++page) text += PageText(page, tag);
  return text;
}

// A page's status as the request gives it.
struct Status {
  std::int32_t code;
  std::string text;
};

class MainWindowTest : public ::testing::Test {
 protected:
  // A page source whose pages are tagged by run: the outermost run's "1:", a run nested in it "2:" and so
  // on. `during(run, page)` is called while the page's request yields to the window.
  // `status(page)` gives each page's status code and text, 200 "200 OK" when not given.
  PageSource TaggedPages(std::function<void(int run, int page)> during,
                         std::function<Status(int page)> status = {}) {
    // Captures `this` for window_ and requests_, so the window must exist before any page is
    // requested.
    return [this, during, status](const Text& page) {
      const int number = std::stoi(page.str());
      // Read before `during` runs, so a nested run started from `during` does not change this
      // page's tag.
      const int run = window_->runsInProgress();
      // Counts every page asked for, which lets a test check that no run started.
      ++requests_;
      if (during) during(run, number);
      const Status answer = status ? status(number) : Status{200, "200 OK"};
      // One saying per page keeps every run clear of the "no saying was found" warning.
      return ScrapedPage{.text = Text::FromCp936(PageText(number, std::to_string(run) + ":")),
                         .sayings = 1,
                         .status = Text::FromCp936(answer.text),
                         .statusCode = answer.code};
    };
  }

  void MakeWindow(std::function<void(int run, int page)> during = {},
                  std::function<Status(int page)> status = {}) {
    // Takes output_ as it is now; a test that changes output_ must do so before calling
    // MakeWindow.
    window_ = std::make_unique<MainWindow>(TaggedPages(std::move(during), std::move(status)), output_);
    QObject::connect(window_.get(), &MainWindow::finished, [this] { ++finished_; });
    window_->show();
    // Found by the object names the constructor gives them; an ASSERT here returns only from
    // MakeWindow.
    button_ = window_->findChild<QPushButton*>(Q(u8"按钮1"));
    label_ = window_->findChild<QLabel*>(Q(u8"标签1"));
    ASSERT_NE(button_, nullptr);
    ASSERT_NE(label_, nullptr);
  }

  // Queues `call` as the window system would queue an event, then lets the run yield to the window.
  template <typename Receiver, typename F>
  void WhileYielding(Receiver* receiver, F call) {
    // The queued call waits in the event queue until ProcessPendingMessages hands it to the
    // window's pump, which runs the queued events.
    QMetaObject::invokeMethod(receiver, call, Qt::QueuedConnection);
    ProcessPendingMessages();
  }

  // Returns the exit code of the event loop, started with `first` queued and ended by the window's
  // finished().
  template <typename Receiver, typename F>
  int ExecStartingWith(Receiver* receiver, F first) {
    QObject::connect(window_.get(), &MainWindow::finished, qApp, &QCoreApplication::quit);
    QMetaObject::invokeMethod(receiver, first, Qt::QueuedConnection);
    // A window that never finishes fails the test instead of hanging it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // A code of 99 tells a timeout apart from the 0 that quit() gives.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(std::chrono::seconds(60));
    return QApplication::exec();
  }

  // "<no file>" tells a file never created apart from an empty one.
  std::string File() { return test::ReadFileBytes(output_).value_or("<no file>"); }

  // Returns the text of the warning box over the window, or "<no box>".
  std::string Warning() {
    // The box is found as the window's child because ShowWarning parents it to the window.
    const QMessageBox* box = window_->findChild<QMessageBox*>();
    if (box == nullptr) return "<no box>";
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    return box->text().toStdString();
  }

  TempDir dir_;
  std::filesystem::path output_ = dir_ / "out.txt";
  int requests_ = 0;
  std::unique_ptr<MainWindow> window_;
  QPushButton* button_ = nullptr;
  QLabel* label_ = nullptr;
  int finished_ = 0;
};

TEST_F(MainWindowTest, ShowsTheDesign) {
  MakeWindow();
  EXPECT_EQ(window_->windowTitle(), Q(u8" 情话爬取 By [Quillmoor] Orvane"));
  EXPECT_EQ(window_->geometry(), QRect(50, 50, 326, 252));
  EXPECT_EQ(button_->text(), Q(u8"爬取情话"));
  EXPECT_EQ(button_->geometry(), QRect(112, 72, 104, 32));
  EXPECT_TRUE(button_->isEnabled());
  EXPECT_EQ(label_->text(), Q(u8"By [Quillmoor] Orvane"));
  EXPECT_EQ(label_->geometry(), QRect(88, 120, 152, 32));
  EXPECT_EQ(label_->toolTip(), Q(u8"情话保存到：") + QString::fromStdString((dir_ / "out.txt").string()))
      << "the label's tool tip tells where the file goes";
  // The button and the label are the only controls.
  EXPECT_EQ(window_->findChildren<QWidget*>().size(), 2);
  // The program's own icon, drawn at every size a desktop asks for.
  EXPECT_EQ(window_->windowIcon().availableSizes().size(), 7u);
  // A pixmap of 48 picks the 48-pixel file, so no scaling is involved.
  EXPECT_EQ(window_->windowIcon().pixmap(48).size(), QSize(48, 48));
}

TEST_F(MainWindowTest, ARunThatFindsNoSayingSaysSoAndNamesTheSite) {
  // The page source returns no text and no sayings; the site and siteSource reappear in the
  // warning.
  window_ = std::make_unique<MainWindow>(
      [](const Text&) { return ScrapedPage{.status = Text::FromCp936("200 OK"), .statusCode = 200}; },
      output_, WindowRunOptions{.site = "wrong.example", .siteSource = "The site is set in F."});
  window_->show();
  button_ = window_->findChild<QPushButton*>(Q(u8"按钮1"));
  ASSERT_NE(button_, nullptr);
  button_->click();
  // 1,980 is pages 2 to 1981 inclusive.
  EXPECT_EQ(
      Warning(),
      "No saying was found on any of the 1,980 pages fetched from wrong.example: it is probably not the "
      "content site. The site is set in F.\nEvery text that came was appended to " +
          output_.string() + ".");
}

TEST_F(MainWindowTest, AClickHarvestsEveryPageAndTheLabelFollows) {
  std::vector<QString> labels;
  // `during` runs while the next page is being requested, so labels[1], taken during page 3, shows
  // page 2 just finished.
  MakeWindow([&](int, int) { labels.push_back(label_->text()); });
  button_->click();
  EXPECT_EQ(File(), Pages(2, 1981, "1:"));
  EXPECT_EQ(label_->text(), Q(u8"正在进行第1981次爬取"));
  ASSERT_EQ(labels.size(), 1980u);
  EXPECT_EQ(labels[1], Q(u8"正在进行第2次爬取")) << "the label shows the page just finished";
  EXPECT_EQ(window_->runsInProgress(), 0);
  EXPECT_EQ(finished_, 0);
}

TEST_F(MainWindowTest, AClickWhileARunYieldsStartsANestedRun) {
  constexpr int kNestedAt = 500;
  QString labelAfterNestedRun;
  MakeWindow([&](int run, int page) {
    // The click is delivered inside run 1's request for page 500, so the nested run starts and
    // ends before that request returns.
    if (run == 1 && page == kNestedAt) {
      WhileYielding(button_, &QPushButton::click);
      labelAfterNestedRun = label_->text();
    }
  });
  button_->click();
  // Run 1 appends pages 2 to 499, the nested run tagged "2:" appends all 1980 pages, then run 1
  // appends page 500 onward.
  EXPECT_EQ(File(), Pages(2, kNestedAt - 1, "1:") + Pages(2, 1981, "2:") + Pages(kNestedAt, 1981, "1:"));
  // Right after the nested run the label shows that run's last page, 1981.
  EXPECT_EQ(labelAfterNestedRun, Q(u8"正在进行第1981次爬取"));
  EXPECT_EQ(label_->text(), Q(u8"正在进行第1981次爬取"));
}

TEST_F(MainWindowTest, RealRequestsYieldToTheWindowAndANestedRunGoesFirst) {
  test::LoopbackServer server([](const test::ServedRequest& req, test::Reply& reply) {
    const std::string page = std::to_string(test::PageOfPath(req.path).value_or(0));
    reply.SetContent("<a href=\"/\"><p>chrome</p></a>\n<a><p>" + page + "</p></a>\n", "text/html");
  });
  // Real requests to the loopback server; the window is not shown, and a click still runs.
  window_ = std::make_unique<MainWindow>(SitePages(TextFromUtf8(server.site())), dir_ / "out.txt");
  button_ = window_->findChild<QPushButton*>(Q(u8"按钮1"));
  ASSERT_NE(button_, nullptr);
  // The second click waits in the queue until the first run's request for page 2 yields to the window.
  QMetaObject::invokeMethod(button_, &QPushButton::click, Qt::QueuedConnection);
  button_->click();
  // The tag is empty because each served page's only saying is its page number, so both runs write
  // the same text.
  EXPECT_EQ(File(), Pages(2, 1981, "") + Pages(2, 1981, ""));
  EXPECT_EQ(window_->runsInProgress(), 0);
}

TEST_F(MainWindowTest, ClosingWithoutARunEndsTheEventLoopWithZero) {
  MakeWindow();
  // With no run, closing emits finished() at once, exec returns 0, and no file is created because
  // no run opened one.
  EXPECT_EQ(ExecStartingWith(window_.get(), &QWidget::close), 0);
  EXPECT_EQ(finished_, 1);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.txt"));
}

TEST_F(MainWindowTest, ClosingDuringARunAppendsThePageInProgressThenStops) {
  constexpr int kClosedAt = 300;
  int finishedDuringRun = -1;
  MakeWindow([&](int, int page) {
    if (page != kClosedAt) return;
    // A click queued behind the close is not acted on.
    QMetaObject::invokeMethod(window_.get(), &QWidget::close, Qt::QueuedConnection);
    WhileYielding(button_, &QPushButton::click);
    finishedDuringRun = finished_;
  });
  EXPECT_EQ(ExecStartingWith(button_, &QPushButton::click), 0);
  // Page 300, in progress at the close, is appended; nothing after it is.
  EXPECT_EQ(File(), Pages(2, kClosedAt, "1:"));
  // Recorded inside the run, before it stopped, so finished() has not fired yet.
  EXPECT_EQ(finishedDuringRun, 0) << "not before the run has stopped";
  EXPECT_EQ(finished_, 1);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(MainWindowTest, ClosingDuringANestedRunStopsEveryRun) {
  constexpr int kNestedAt = 40;
  constexpr int kClosedAt = 70;
  MakeWindow([&](int run, int page) {
    // The click starts run 2 at run 1's page 40; run 2 is closed at its own page 70.
    if (run == 1 && page == kNestedAt) WhileYielding(button_, &QPushButton::click);
    if (run == 2 && page == kClosedAt) WhileYielding(window_.get(), &QWidget::close);
  });
  button_->click();
  // The inner run finishes its page and stops; the outer one finishes the page it was on and stops too.
  EXPECT_EQ(File(), Pages(2, kNestedAt - 1, "1:") + Pages(2, kClosedAt, "2:") + PageText(kNestedAt, "1:"));
  EXPECT_EQ(finished_, 1);
}

TEST_F(MainWindowTest, ARunWithoutFailuresShowsNoBox) {
  MakeWindow();
  button_->click();
  EXPECT_EQ(Warning(), "<no box>");
  EXPECT_EQ(label_->text(), Q(u8"正在进行第1981次爬取"));
}

TEST_F(MainWindowTest, AFileThatCannotBeOpenedIsShownAndNoRunStarts) {
  struct Case {
    std::string name;
    std::filesystem::path output;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a missing folder", dir_ / "missing" / "out.txt",
       "cannot open " + (dir_ / "missing" / "out.txt").string() + ": No such file or directory"},
      {"a file another run appends to", dir_ / "held.txt",
       "another qinghua run is appending to " + (dir_ / "held.txt").string()},
  };
  // The test keeps this file open for the whole loop, so the second case finds it held.
  const Result<OutputFile> held = OutputFile::Open(dir_ / "held.txt");
  ASSERT_TRUE(held.ok()) << held.error().message();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    output_ = c.output;
    requests_ = 0;
    MakeWindow();
    button_->click();
    EXPECT_EQ(Warning(), c.text);
    EXPECT_EQ(requests_, 0);
    EXPECT_EQ(window_->runsInProgress(), 0);
    // An unchanged label shows that no page was finished.
    EXPECT_EQ(label_->text(), Q(u8"By [Quillmoor] Orvane"));
  }
}

TEST_F(MainWindowTest, FailedPagesAreShownWhenTheOutermostRunEnds) {
  constexpr int kNestedAt = 10;
  bool boxDuringRun = false;
  MakeWindow(
      [&](int run, int page) {
        if (run == 1 && page == kNestedAt) WhileYielding(button_, &QPushButton::click);
        // Page 11 comes after the nested run ended; no box may exist yet, because only the
        // outermost run's end reports.
        if (run == 1 && page == kNestedAt + 1) boxDuringRun = window_->findChild<QMessageBox*>() != nullptr;
      },
      [](int page) {
        // Pages 7 and 1500 fail in both runs: 4 failures among 3960 pages, twice 1980.
        return page == 7 || page == 1500 ? Status{404, "404 Not Found"} : Status{200, "200 OK"};
      });
  button_->click();
  EXPECT_FALSE(boxDuringRun) << "a nested run's end is not the end";
  EXPECT_EQ(Warning(),
            "4 of 3960 pages could not be fetched; the first was page 7: 404 Not Found\n"
            "Every text that came was appended to " +
                output_.string() + ".");
  // The window itself is as designed.
  EXPECT_EQ(window_->geometry(), QRect(50, 50, 326, 252));
  EXPECT_EQ(label_->text(), Q(u8"正在进行第1981次爬取"));
  EXPECT_EQ(button_->text(), Q(u8"爬取情话"));
}

TEST_F(MainWindowTest, AFileThatStopsGrowingStopsEveryRunAndIsShown) {
  constexpr int kNestedAt = 10;
  constexpr int kFullAt = 41;  // of the nested run
  const std::string fits = Pages(2, kNestedAt - 1, "1:") + Pages(2, kFullAt - 1, "2:");
  MakeWindow([&](int run, int page) {
    if (run == 1 && page == kNestedAt) WhileYielding(button_, &QPushButton::click);
  });
  {
    // The limit leaves 3 bytes beyond the text that fits, fewer than the 8 bytes of run 2's page
    // 41 ("\r\n2:41\r\n"), so that append fails; the limit ends with the block, before the file is
    // read.
    test::FileSizeLimit limit(fits.size() + 3);
    button_->click();
  }
  EXPECT_EQ(File(), fits);
  // The nested run stops at its failed page, the outer one after the page it was on.
  EXPECT_EQ(requests_, (kNestedAt - 1) + (kFullAt - 1));
  EXPECT_EQ(Warning(), "The file stopped growing: stopped at page " + std::to_string(kFullAt) +
                           ": cannot write to " + output_.string() + ": File too large; pages 2 to " +
                           std::to_string(kFullAt - 1) + " are in the file.");
  EXPECT_EQ(window_->runsInProgress(), 0);
}

TEST_F(MainWindowTest, ASignalClosesTheWindowAfterThePageInProgress) {
  constexpr int kSignalledAt = 300;
  StopSignals stopSignals;
  MakeWindow([&](int, int page) {
    if (page != kSignalledAt) return;
    ::raise(SIGTERM);
    // The window notices on its next turn while the request yields.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (window_->isVisible() && std::chrono::steady_clock::now() < deadline) ProcessPendingMessages();
  });
  // Set before the event loop starts, so the timer is running when the signal arrives.
  window_->CloseWhenSignalled([&stopSignals] { return stopSignals.Caught() != 0; });
  EXPECT_EQ(ExecStartingWith(button_, &QPushButton::click), 0);
  EXPECT_EQ(stopSignals.Caught(), SIGTERM);
  EXPECT_EQ(File(), Pages(2, kSignalledAt, "1:"));
  EXPECT_EQ(finished_, 1);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->findChild<QMessageBox*>(), nullptr) << "no box for a closed window";
}

TEST_F(MainWindowTest, InstallsTheEventPumpForItsLifetime) {
  int yields = 0;
  // A counting pump, saved and put back at the end so later tests get the previous one.
  const MessagePump before = InstallMessagePump([&yields] { ++yields; });
  MakeWindow();
  // The window replaced the counting pump, so this yield does not count.
  ProcessPendingMessages();
  EXPECT_EQ(yields, 0) << "the window's pump is in place";
  // The destructor reinstalls the pump that was in place before, the counting one.
  window_.reset();
  ProcessPendingMessages();
  EXPECT_EQ(yields, 1) << "and the former one is back";
  InstallMessagePump(before);
}

}  // namespace
}  // namespace qh
