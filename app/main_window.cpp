#include "qinghua/app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "qinghua/app/translation.h"
#include "qinghua/text/codepage.h"

// The icons come from a static library: their resource registers itself only when named. The macro must stand
// outside any namespace.
static void InitIconResource() {
  Q_INIT_RESOURCE(qinghua_icons);
}

namespace qh {

QIcon ProgramIcon() {
  InitIconResource();
  // The heart of data/qinghua.svg, drawn at the sizes a title bar, a task bar and a dock ask for.
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/qinghua/icons/%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

MainWindow::MainWindow(PageSource pages, std::filesystem::path output, WindowRunOptions options,
                       QWidget* parent)
    : QWidget(parent),
      button_(new QPushButton(QString::fromUtf8(u8"爬取情话"), this)),
      label_(new QLabel(QString::fromUtf8(u8"By [Quillmoor] Orvane"), this)),
      runs_(std::move(pages), std::move(output), *this, std::move(options)),
      // Runs yield to the window through this pump: queued events only, never waiting for more.
      previousPump_(InstallMessagePump([] { QCoreApplication::processEvents(); })) {
  setWindowTitle(QString::fromUtf8(u8" 情话爬取 By [Quillmoor] Orvane"));
  setGeometry(50, 50, 326, 252);
  setFixedSize(326, 252);
  setWindowIcon(ProgramIcon());
  button_->setObjectName(QString::fromUtf8(u8"按钮1"));
  button_->setGeometry(112, 72, 104, 32);
  label_->setObjectName(QString::fromUtf8(u8"标签1"));
  label_->setGeometry(88, 120, 152, 32);
  // Where the sayings go, for a user who started the tool from a menu and never saw a path.
  label_->setToolTip(QString::fromUtf8(u8"情话保存到：") +
                     QString::fromStdString(std::filesystem::absolute(runs_.output()).string()));
  connect(button_, &QPushButton::clicked, this, [this] { runs_.Clicked(); });
}

MainWindow::~MainWindow() {
  InstallMessagePump(std::move(previousPump_));
}

void MainWindow::ShowProgress(const Text& progress) {
  label_->setText(QString::fromStdU16String(Utf16FromText(progress)));
}

void MainWindow::RunsEndedAfterClose() {
  emit finished();
}

void MainWindow::ShowWarning(const std::string& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("qinghua"), QString::fromStdString(text),
                              QMessageBox::Ok, this);
  box->button(QMessageBox::Ok)->setText(QString::fromUtf8(Tr("OK")));
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Window-modal and not waited for: the event loop, and a run started later, go on as before.
  box->open();
}

void MainWindow::CloseWhenSignalled(std::function<bool()> signalled) {
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this, signalled = std::move(signalled)] {
    if (!runs_.closed() && signalled()) close();
  });
  timer->start(50);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Accepting hides the window; a run in progress finishes its page, appends it, and then stops.
  event->accept();
  if (runs_.Close()) emit finished();
}

}  // namespace qh
