// The window on Windows, in plain Win32: a window class, the button 按钮1 and the label 标签1 as designed,
// PeekMessage/DispatchMessage as the message pump that runs yield to. Closing the window during a run hides
// it at once; the run appends the page in progress and stops, and only then does the window go.
#include <windows.h>

#include <iostream>
#include <memory>
#include <string>
#include <type_traits>

#include "qinghua/app/stop_signals.h"
#include "qinghua/app/translation.h"
#include "qinghua/app/window_main.h"
#include "qinghua/app/window_runs.h"
#include "qinghua/system/file.h"
#include "qinghua/system/messages.h"
#include "qinghua/text/codepage.h"
#include "qinghua/text/result.h"

namespace qh {
namespace {

constexpr wchar_t kClassName[] = L"qinghua.MainWindow";
constexpr int kButtonId = 1;  // 按钮1
constexpr int kLabelId = 2;   // 标签1
constexpr UINT_PTR kSignalTimer = 1;

std::wstring Wide(std::u8string_view utf8) {
  const std::u16string units = Utf16FromText(TextFromUtf8(utf8));
  return std::wstring(units.begin(), units.end());
}

std::wstring WideFromUtf8(const std::string& utf8) {
  return Wide(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// Dispatches the messages already queued and returns without waiting. A quit request stops it and stays
// queued, so that once the window is gone no further input is handled.
void DispatchPending() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

struct FontDeleter {
  void operator()(HFONT font) const { ::DeleteObject(font); }
};
using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

class Win32Window : private RunsWindow {
 public:
  Win32Window(PageSource pages, std::filesystem::path output, WindowRunOptions options,
              const StopSignals& signals)
      : runs_(std::move(pages), std::move(output), *this, std::move(options)),
        signals_(signals),
        previousPump_(InstallMessagePump(DispatchPending)) {}
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;
  ~Win32Window() {
    InstallMessagePump(std::move(previousPump_));
    if (window_) ::DestroyWindow(window_);
  }

  // Returns success once the window is made and shown, else the system's error code for why not.
  Result<void, DWORD> Create() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Win32Window::Procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    if (!::RegisterClassExW(&windowClass)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_CLASS_ALREADY_EXISTS) return error;
    }
    // A fixed size: no sizing border, no maximise box.
    window_ = ::CreateWindowExW(0, kClassName, Wide(u8" 情话爬取 By [Quillmoor] Orvane").c_str(),
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 50, 50, 326, 252,
                                nullptr, nullptr, instance, this);
    if (!window_) return ::GetLastError();
    // The texts are Chinese: a font of the GB2312 character set (宋体 on Windows; any font that has the
    // characters elsewhere), since the default GUI font may have none of them.
    font_.reset(::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              DEFAULT_PITCH | FF_DONTCARE, L"SimSun"));
    const HFONT font = font_ ? font_.get() : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    button_ =
        ::CreateWindowExW(0, L"BUTTON", Wide(u8"爬取情话").c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                          112, 72, 104, 32, window_, reinterpret_cast<HMENU>(kButtonId), instance, nullptr);
    label_ =
        ::CreateWindowExW(0, L"STATIC", Wide(u8"By [Quillmoor] Orvane").c_str(), WS_CHILD | WS_VISIBLE, 88,
                          120, 152, 32, window_, reinterpret_cast<HMENU>(kLabelId), instance, nullptr);
    if (!button_ || !label_) return ::GetLastError();
    ::SendMessageW(button_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SendMessageW(label_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Ctrl-C and Ctrl-Break close the window like its close button; asked a few times a second.
    ::SetTimer(window_, kSignalTimer, 50, nullptr);
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::UpdateWindow(window_);
    return {};
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
      case WM_COMMAND:
        if (LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED) self->runs_.Clicked();
        return 0;
      case WM_TIMER:
        if (wParam == kSignalTimer && !self->runs_.closed() && self->signals_.Caught() != 0) {
          ::PostMessageW(window, WM_CLOSE, 0, 0);
        }
        return 0;
      case WM_CLOSE:
        self->Close();
        return 0;
      case WM_DESTROY:
        self->window_ = nullptr;
        ::PostQuitMessage(0);
        return 0;
      default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
  }

  void ShowProgress(const Text& progress) override {
    const std::u16string text = Utf16FromText(progress);
    ::SetWindowTextW(label_, std::wstring(text.begin(), text.end()).c_str());
  }

  void RunsEndedAfterClose() override { ::DestroyWindow(window_); }

  // Hides the window at once; it goes once no run is left in progress.
  void Close() {
    ::ShowWindow(window_, SW_HIDE);
    if (runs_.Close()) ::DestroyWindow(window_);
  }

  void ShowWarning(const std::string& text) override {
    ::MessageBoxW(window_, WideFromUtf8(text).c_str(), L"qinghua", MB_OK | MB_ICONWARNING);
  }

  WindowRuns runs_;
  const StopSignals& signals_;
  MessagePump previousPump_;
  FontHandle font_;  // outlives the controls that use it: they go with window_, in the destructor's body
  HWND window_ = nullptr;
  HWND button_ = nullptr;
  HWND label_ = nullptr;
};

}  // namespace

int RunWindow(const Settings& settings) {
  StopSignals stopSignals;
  Win32Window window(SitePages(TextFromUtf8(settings.site)), settings.output,
                     {.encoding = settings.encoding,
                      .retry = {.retries = settings.retries},
                      .site = settings.site,
                      .siteSource = SiteSourceText(settings)},
                     stopSignals);
  if (const Result<void, DWORD> created = window.Create(); !created.ok()) {
    std::cerr
        << "qinghua: "
        << Fill(Tr("the window cannot be created (error {1}); use --headless to harvest without a window"),
                {std::to_string(created.error())})
        << '\n';
    return kExitNoDisplay;
  }
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (stopSignals.Caught() != 0) return 128 + stopSignals.Caught();
  return static_cast<int>(message.wParam);
}

}  // namespace qh
