// The least a libcurl client does to send the tool's own request for every page: one easy handle for all
// of them, a new connection per page, the given header lines as they are, the body read and dropped. The
// tool's request asks for no "Connection: close", so the client closes each connection once its page is
// in, where curl's own floor with that header has the server close it; this is the floor for the tool's
// bytes on the wire.
//   request_floor HOST:PORT FROM TO [HEADER-LINE...]     # exit 0 when every page came with status 200
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::size_t Drop(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: request_floor HOST:PORT FROM TO [HEADER-LINE...]\n");
    return 2;
  }
  const std::string site = argv[1];
  const int from = std::atoi(argv[2]), to = std::atoi(argv[3]);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  std::unique_ptr<curl_slist, SlistCleanup> headers;
  for (int i = 4; i < argc; ++i) {
    curl_slist* const grown = curl_slist_append(headers.get(), argv[i]);
    if (!grown) return 1;
    if (!headers) headers.reset(grown);
  }
  std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  if (!easy) return 1;
  // Closing each connection when its transfer ends is all it takes: this client never follows a redirect.
  curl_easy_setopt(easy.get(), CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Drop);
  int failed = 0;
  for (int page = from; page <= to; ++page) {
    const std::string url = "http://" + site + "/qh/" + std::to_string(page) + ".html";
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    long status = 0;
    if (curl_easy_perform(easy.get()) != CURLE_OK ||
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
      ++failed;
    }
  }
  easy.reset();
  curl_global_cleanup();
  return failed == 0 ? 0 : 1;
}
