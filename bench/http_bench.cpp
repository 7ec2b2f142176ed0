// Requests per second of HttpRequest against an HTTP server on the loopback interface. Every request
// opens a new connection, as every call of the scraper does.
#include <benchmark/benchmark.h>

#include <string>

#include "qinghua/http/cookies.h"
#include "qinghua/http/http_request.h"
#include "qinghua/testing/loopback_server.h"
#include "qinghua/text/codepage.h"

namespace {

using qh::Text;

// A page shaped like the site's: sayings in <p> elements, code page 936 bytes, `size` bytes in all.
std::string Page(std::size_t size, std::string_view charset) {
  std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + std::string(charset) +
      "\"></head><body>";
  const std::string saying =
      charset == "utf-8" ? "<a><p>\xE6\x83\x85\xE8\xAF\x9D</p></a>\n" : "<a><p>\xC7\xE9\xBB\xB0</p></a>\n";
  while (page.size() < size) page += saying;
  return page + "</body></html>";
}

// The benchmark's site: pages of a given size in either charset, and one that sets cookies.
void SiteRoutes(qh::test::LoopbackRoutes& server) {
  server.Get(R"(/gbk/(\d+))", [](const qh::test::ServedRequest& req, qh::test::Reply& reply) {
    reply.SetContent(Page(std::stoul(req.matches[1]), "gbk"), "text/html");
  });
  server.Get(R"(/utf8/(\d+))", [](const qh::test::ServedRequest& req, qh::test::Reply& reply) {
    reply.SetContent(Page(std::stoul(req.matches[1]), "utf-8"), "text/html");
  });
  server.Get("/cookies", [](const qh::test::ServedRequest&, qh::test::Reply& reply) {
    reply.SetHeader("Set-Cookie", "session=abc123; Path=/; HttpOnly");
    reply.SetHeader("Set-Cookie", "seen=1");
    reply.SetContent(Page(16 << 10, "gbk"), "text/html");
  });
}

class Site {
 public:
  Text Url(const std::string& path) const { return Text::FromCp936(server_.Url(path)); }

 private:
  qh::test::LoopbackServer server_{SiteRoutes};
};

Site& TheSite() {
  static Site site;
  return site;
}

// The scraper's call: the URL alone.
void BM_HttpRequestGbkPage(benchmark::State& state) {
  const Text url = TheSite().Url("/gbk/" + std::to_string(state.range(0)));
  for (auto _ : state) {
    Text body = qh::HttpRequest(url);
    if (body.empty()) state.SkipWithError("empty body");
    benchmark::DoNotOptimize(body);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HttpRequestGbkPage)->Arg(1 << 10)->Arg(32 << 10)->Arg(1 << 20)->UseRealTime();

// A page declaring UTF-8: re-decoded on every request.
void BM_HttpRequestUtf8Page(benchmark::State& state) {
  const Text url = TheSite().Url("/utf8/" + std::to_string(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qh::HttpRequest(url));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HttpRequestUtf8Page)->Arg(32 << 10)->Arg(1 << 20)->UseRealTime();

// Every output supplied, cookies sent and merged.
void BM_HttpRequestAllOutputs(benchmark::State& state) {
  const Text url = TheSite().Url("/cookies");
  for (auto _ : state) {
    Text sendCookies = Text::FromCp936("session=old; lang=zh"), received, headers, location, status;
    qh::Bytes bytes;
    qh::HttpRequestArgs args;
    args.sendCookies = &sendCookies;
    args.receivedCookies = &received;
    args.responseHeaders = &headers;
    args.redirectLocation = &location;
    args.statusMessage = &status;
    args.responseBytes = &bytes;
    benchmark::DoNotOptimize(qh::HttpRequest(url, args));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpRequestAllOutputs)->UseRealTime();

void BM_MergeCookies(benchmark::State& state) {
  const Text sent = Text::FromCp936("a=1; b=2; c=3; d=4; e=5; f=6; g=7; h=8");
  const Text received = Text::FromCp936("c=9; i=deleted; j=10; a=deleted");
  for (auto _ : state) {
    Text s = sent, r = received;
    benchmark::DoNotOptimize(qh::MergeCookies(s, r));
  }
}
BENCHMARK(BM_MergeCookies);

}  // namespace

BENCHMARK_MAIN();
