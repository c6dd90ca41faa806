// Throughput of the multistatus parse on a 5,000-entry reply shaped like Apache mod_dav_fs's
// (per-response name space declarations, lp1:/lp2: prefixes, lock properties): the whole body
// at once, fed in 16 KiB pieces as it would arrive, and the parse followed by the crawler's
// decision for every entry. Reported as bytes per second (MB/s).
#include <benchmark/benchmark.h>

#include <string>

#include "sync/logic/listing_entry.h"
#include "sync/multistatus.h"

namespace {

// Each response element carries its own namespace declarations. Folders get a collection
// resourcetype and no length or executable property; files get the given length. Dates and etags
// are the same for every entry.
std::string apache_response(const std::string& href, bool dir, std::size_t size) {
    std::string r = "<D:response xmlns:lp1=\"DAV:\" xmlns:lp2=\"http://apache.org/dav/props/\">\n<D:href>" + href +
                    "</D:href>\n<D:propstat>\n<D:prop>\n";
    r += dir ? "<lp1:resourcetype><D:collection/></lp1:resourcetype>\n" : "<lp1:resourcetype/>\n";
    r += "<lp1:creationdate>2026-12-17T00:29:03Z</lp1:creationdate>\n";
    if (!dir) r += "<lp1:getcontentlength>" + std::to_string(size) + "</lp1:getcontentlength>\n";
    r += "<lp1:getlastmodified>Thu, 17 Dec 2026 00:29:03 GMT</lp1:getlastmodified>\n"
         "<lp1:getetag>W/\"4b0-662c97a803509\"</lp1:getetag>\n";
    if (!dir) r += "<lp2:executable>F</lp2:executable>\n";
    r += "<D:supportedlock>\n<D:lockentry>\n<D:lockscope><D:exclusive/></D:lockscope>\n"
         "<D:locktype><D:write/></D:locktype>\n</D:lockentry>\n<D:lockentry>\n"
         "<D:lockscope><D:shared/></D:lockscope>\n<D:locktype><D:write/></D:locktype>\n</D:lockentry>\n"
         "</D:supportedlock>\n<D:lockdiscovery/>\n</D:prop>\n<D:status>HTTP/1.1 200 OK</D:status>\n"
         "</D:propstat>\n</D:response>\n";
    return r;
}

// Built once on first use. The first entry is the listed folder itself. Then for i = 1..4999,
// multiples of 50 (50 … 4950, so 99 of them) become subfolders and the other 4,900 become files of
// size 1048576 + i. That gives 5,000 entries in all.
const std::string& reply_5000() {
    static const std::string body = [] {
        std::string b =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\" xmlns:ns0=\"DAV:\">\n";
        b += apache_response("/dav/Media/Season%201/", true, 0);
        for (int i = 1; i < 5000; ++i) {
            if (i % 50 == 0) {
                b += apache_response("/dav/Media/Season%201/folder%20" + std::to_string(i) + "/", true, 0);
            } else {
                b += apache_response("/dav/Media/Season%201/episode%20" + std::to_string(i) + "%20%c3%a9t%c3%a9.mkv",
                                     false, 1048576 + i);
            }
        }
        return b + "</D:multistatus>\n";
    }();
    return body;
}

// The entry count is checked in every iteration. reply_MB reports the body size so the MB/s figure
// can be read against it.
void BM_MultistatusWhole(benchmark::State& state) {
    const std::string& body = reply_5000();
    for (auto _ : state) {
        auto entries = brisvane::parse_multistatus(body);
        benchmark::DoNotOptimize(entries.data());
        if (entries.size() != 5000) state.SkipWithError("wrong entry count");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
    state.counters["reply_MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_MultistatusWhole)->Unit(benchmark::kMillisecond);

// Feeds 16,384-byte slices; substr shortens the last slice to what is left. The parser is made
// anew each iteration, so no state carries over between runs.
void BM_MultistatusStreamed16k(benchmark::State& state) {
    const std::string& body = reply_5000();
    for (auto _ : state) {
        brisvane::MultistatusParser parser;
        for (std::size_t i = 0; i < body.size(); i += 16384) parser.feed(std::string_view(body).substr(i, 16384));
        auto entries = parser.finish();
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_MultistatusStreamed16k)->Unit(benchmark::kMillisecond);

// Classifies each entry against a fixed base and the listed folder, and counts those classified as
// File. DoNotOptimize keeps that count from being dropped, so the classification stays in the
// measured loop.
void BM_MultistatusParseAndDecide(benchmark::State& state) {
    const std::string& body = reply_5000();
    brisvane::sync::CrawlBase base;
    base.server_url = "https://dav.example.com/dav";
    base.base_path_decoded = "/dav/Media";
    base.local_dir = "/home/someone/Downloads";
    const std::string folder = "https://dav.example.com/dav/Media/Season%201/";
    for (auto _ : state) {
        std::size_t files = 0;
        for (const auto& e : brisvane::parse_multistatus(body)) {
            auto d = brisvane::sync::classify_entry(base, folder, *e.href, e.is_dir);
            files += d.kind == brisvane::sync::EntryKind::File;
        }
        benchmark::DoNotOptimize(files);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_MultistatusParseAndDecide)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
