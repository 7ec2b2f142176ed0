#include "qinghua/app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <iostream>
#include <utility>
#include <variant>

#include "qinghua/text/codepage.h"

namespace qh {

// Shows each finished page in the label, keeps count of failed requests, and stops every run once the
// window is closed or a text could not be appended.
class MainWindow::LabelProgress : public ScrapeProgress {
 public:
  explicit LabelProgress(MainWindow& window) : window_(window) {}

  void PageDone(const PageReport& report) override {
    // The repaint waits for the next time the run yields to the window.
    window_.label_->setText(QString::fromStdU16String(Utf16FromText(report.progress)));
    Failures& failures = window_.failures_;
    ++failures.pages;
    if (report.scraped.failed() && failures.fetchesFailed++ == 0) {
      failures.firstFailedPage = report.page;
      failures.firstFailedStatus =
          report.scraped.status.empty() ? "no answer" : Utf8FromText(report.scraped.status);
    }
  }
  // A nested run's failed append stops the outer runs as well: their later pages would leave a hole.
  bool StopRequested() override { return window_.closed_ || !window_.failures_.appendFailed.empty(); }

 private:
  MainWindow& window_;
};

MainWindow::MainWindow(PageSource pages, std::filesystem::path output, QWidget* parent)
    : QWidget(parent),
      button_(new QPushButton(QString::fromUtf8(u8"爬取情话"), this)),
      label_(new QLabel(QString::fromUtf8(u8"By [Quillmoor] Orvane"), this)),
      pages_(std::move(pages)),
      output_(std::move(output)),
      // Runs yield to the window through this pump: queued events only, never waiting for more.
      previousPump_(InstallMessagePump([] { QCoreApplication::processEvents(); })) {
  setWindowTitle(QString::fromUtf8(u8" 情话爬取 By [Quillmoor] Orvane"));
  setGeometry(50, 50, 326, 252);
  setFixedSize(326, 252);
  button_->setObjectName(QString::fromUtf8(u8"按钮1"));
  button_->setGeometry(112, 72, 104, 32);
  label_->setObjectName(QString::fromUtf8(u8"标签1"));
  label_->setGeometry(88, 120, 152, 32);
  // Where the sayings go, for a user who started the tool from a menu and never saw a path.
  label_->setToolTip(QString::fromUtf8(u8"情话保存到：") +
                     QString::fromStdString(std::filesystem::absolute(output_).string()));
  connect(button_, &QPushButton::clicked, this, &MainWindow::ScrapeRunClicked);
}

MainWindow::~MainWindow() {
  InstallMessagePump(std::move(previousPump_));
}

void MainWindow::ScrapeRunClicked() {
  // A click that was queued behind the close request is not acted on.
  if (closed_) return;
  if (runs_ == 0) {
    // Opened before the first request; nested runs append through the same file and share its lock.
    std::variant<OutputFile, std::string> opened = OutputFile::Open(output_);
    if (const auto* error = std::get_if<std::string>(&opened)) {
      std::cerr << "qinghua: " << *error << std::endl;
      ShowWarning(*error);
      return;
    }
    file_.emplace(std::get<OutputFile>(std::move(opened)));
    failures_ = {};
  }
  ++runs_;
  LabelProgress progress(*this);
  const RunSummary summary = ScrapeRun(pages_, *file_, progress);
  --runs_;
  if (!summary.append.ok() && failures_.appendFailed.empty()) {
    failures_.appendFailed = FailedAppendLine(summary);
    std::cerr << "qinghua: " << failures_.appendFailed << std::endl;
  }
  if (!summary.sync.ok() && failures_.syncFailed.empty()) failures_.syncFailed = summary.sync.error;
  if (runs_ > 0) return;
  file_.reset();
  if (closed_) {
    emit finished();
  } else if (failures_.any()) {
    ShowWarning(FailureText());
  }
}

std::string MainWindow::FailureText() const {
  std::string text;
  if (failures_.fetchesFailed > 0) {
    text += std::to_string(failures_.fetchesFailed) + " of " + std::to_string(failures_.pages) +
            " pages could not be fetched; the first was page " + std::to_string(failures_.firstFailedPage) +
            ": " + failures_.firstFailedStatus + "\n";
  }
  if (!failures_.appendFailed.empty()) {
    text += "The file stopped growing: " + failures_.appendFailed + ".\n";
  } else {
    text += "Every text that came was appended to " + output_.string() + ".\n";
  }
  if (!failures_.syncFailed.empty())
    text += "It may not have reached the disk: " + failures_.syncFailed + ".\n";
  text.pop_back();
  return text;
}

void MainWindow::ShowWarning(const std::string& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("qinghua"), QString::fromStdString(text),
                              QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Window-modal and not waited for: the event loop, and a run started later, go on as before.
  box->open();
}

void MainWindow::CloseWhenSignalled(std::function<bool()> signalled) {
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this, signalled = std::move(signalled)] {
    if (!closed_ && signalled()) close();
  });
  timer->start(50);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Accepting hides the window; a run in progress finishes its page, appends it, and then stops.
  event->accept();
  closed_ = true;
  if (runs_ == 0) emit finished();
}

}  // namespace qh
