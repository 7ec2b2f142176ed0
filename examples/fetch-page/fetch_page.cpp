// fetch-page URL: fetches URL with qinghua's HttpRequest and prints the status text, then the body, as UTF-8.
// Exits with 1 when the request failed (the status text is then the error).
#include <qinghua/http/http_request.h>
#include <qinghua/text/codepage.h>

#include <iostream>

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "Usage: fetch-page URL\n";
    return 2;
  }
  qh::Text status;
  const qh::Text body =
      qh::HttpRequest(qh::TextFromUtf8(std::string_view(argv[1])), {.statusMessage = &status});
  std::cout << qh::Utf8FromText(status) << '\n' << qh::Utf8FromText(body);
  // Failures are numbered texts of three digits from 700 on, HTTP answers start with their status code.
  return status.str().starts_with('7') ? 1 : 0;
}
