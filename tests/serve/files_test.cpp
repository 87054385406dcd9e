// The page's files as the service sends them: gzip for a client that takes
// it (each file compressed once, its own tag, Vary), the folder's bounds
// kept with gzip on, and config.json from the service's own settings.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#pragma GCC diagnostic pop

#include "fixture.h"
#include "serve/files.h"
#include "support/spawn.h"
#include "support/temp_folder.h"

namespace quorvel::serve::testing {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using Headers = std::vector<std::pair<http::field, std::string>>;

// Sends one request on a connection of its own and blocks until the whole answer is read; the
// socket closes when the stream goes out of scope. No error code is passed to Asio or Beast, so a
// refused connection or a broken answer throws and fails the test. The target goes out exactly as
// given, which the tests with dots and percent escapes rely on.
http::response<http::string_body> ask(int port, const std::string& target, const Headers& headers = {},
                                      http::verb verb = http::verb::get) {
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  http::request<http::empty_body> request{verb, target, 11};
  request.set(http::field::host, "127.0.0.1");
  // set replaces a field of the same name, so of two equal names in headers only the last is sent.
  for (const auto& [field, value] : headers) request.set(field, value);
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // 64 << 20 is 64 MiB; a longer body makes the read throw.
  parser.body_limit(64u << 20);
  // The answer to a HEAD carries the length of a body that never comes. Without skip the parser
  // would go on waiting for those bytes.
  parser.skip(verb == http::verb::head);
  http::read(stream, buffer, parser);
  return parser.release();
}

// Unpacks a whole gzip stream held in memory, so that a test can compare the result with the file
// on disk.
std::string gunzip(const std::string& packed) {
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib accept only a gzip wrapper: a bare deflate
  // or zlib stream fails here although its contents may be right.
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out;
  char chunk[65536];
  // zlib declares its input pointer without const but does not write through it, so the cast
  // leaves packed as it was.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  int done = Z_OK;
  // Each turn offers an empty chunk and appends only what inflate filled: with 60000 bytes left
  // free, 65536 - 60000 = 5536 are taken. A stream cut short cannot spin here, since inflate
  // answers Z_BUF_ERROR once it can make no progress, and the check after the loop reports it.
  while (done == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    done = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  inflateEnd(&z);
  EXPECT_EQ(done, Z_STREAM_END) << "not one whole gzip stream";
  return out;
}

// Text that compresses, of some size.
std::string module_text(std::size_t bytes) {
  // The two numbers in a line repeat together only after 997 * 13 = 12961 lines. The text depends
  // on nothing but the size, so two calls with the same size give equal files.
  std::string s;
  for (int i = 0; s.size() < bytes; ++i)
    s += "function f" + std::to_string(i % 997) + "(a) { return a * " + std::to_string(i % 13) + "; }\n";
  // The loop stops at the first whole line that reaches the size; this cuts the surplus, so the
  // result has exactly the bytes asked for, often ending in the middle of a line.
  s.resize(bytes);
  return s;
}

TEST(PageGzip, TheAcceptEncodingHeaderDecides) {
  quorvel::testing::TempFolder dir("quorvel-serve-gzip");
  const std::string js = module_text(50000);
  dir.write("web/quorvel.js", js);
  Config config = test_config();
  config.static_folder = dir / "web";
  ServedHall served("sqlite", config);
  // The rows cover how the header is read: coding names ignore case, a weight of 0 refuses a
  // coding however many decimals it has, an entry for gzip outranks the star whether it stands
  // before or after it, and a name that merely starts with gzip does not count.
  const struct {
    const char* accept;
    bool gzip;
  } cases[] = {
      {"gzip", true},
      {"gzip, deflate, br, zstd", true},
      {"deflate, GZIP;q=0.5", true},
      {"x-gzip", true},
      {"*", true},
      {"br;q=1.0, *;q=0.1", true},
      {"gzip;q=0", false},
      {"gzip;q=0.000, *", false},
      {"*, gzip;q=0", false},
      {"*;q=0", false},
      {"br, deflate", false},
      {"identity", false},
      {"gzipped", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto r = ask(served.port(), "/quorvel.js", {{http::field::accept_encoding, c.accept}});
    ASSERT_EQ(r.result(), http::status::ok) << c.accept;
    // Expected on the plain answers too: a shared cache that stored one without Vary could give it
    // to clients with any other Accept-Encoding, and the reverse.
    EXPECT_EQ(r[http::field::vary], "Accept-Encoding") << c.accept;
    EXPECT_EQ(r[http::field::content_type], "text/javascript; charset=utf-8") << c.accept;
    if (c.gzip) {
      EXPECT_EQ(r[http::field::content_encoding], "gzip") << c.accept;
      // A quarter of 50000 is 12500 bytes, so a body that is merely labelled gzip fails here
      // before it is unpacked.
      EXPECT_LT(r.body().size(), js.size() / 4) << c.accept;
      EXPECT_EQ(gunzip(r.body()), js) << c.accept;
    } else {
      EXPECT_EQ(r.count(http::field::content_encoding), 0u) << c.accept;
      EXPECT_EQ(r.body(), js) << c.accept;
    }
  }
}

// Each representation has its own tag, and a revalidation of either gets
// 304 without a body; a HEAD tells the gzip length it would send.
TEST(PageGzip, TagsAndHeadFollowTheRepresentation) {
  quorvel::testing::TempFolder dir("quorvel-serve-gzip");
  // The length 8 is needed because the literal begins with a zero byte: without it the string
  // would end there and be empty. The file is thus 40008 bytes long.
  const std::string wasm = std::string("\0asm\1\0\0\0", 8) + module_text(40000);
  dir.write("web/quorvel.wasm", wasm);
  Config config = test_config();
  config.static_folder = dir / "web";
  ServedHall served("sqlite", config);
  const Headers gzip{{http::field::accept_encoding, "gzip"}};
  const auto packed = ask(served.port(), "/quorvel.wasm", gzip);
  const auto plain = ask(served.port(), "/quorvel.wasm");
  ASSERT_EQ(packed[http::field::content_encoding], "gzip");
  EXPECT_EQ(packed[http::field::content_type], "application/wasm");
  EXPECT_EQ(packed[http::field::cache_control], "public, max-age=3600");
  EXPECT_EQ(packed["Cross-Origin-Embedder-Policy"], "require-corp");
  // A tag names exact bytes. If both forms shared one, a client holding the gzip copy could be
  // told that it matches the plain file.
  EXPECT_NE(packed[http::field::etag], plain[http::field::etag]);
  EXPECT_EQ(plain.body(), wasm);

  // tag is the one the answer must carry, not the one sent. The third row sends a list whose
  // second entry has the weak prefix W/: If-None-Match compares weakly, so it still matches.
  const struct {
    Headers headers;
    std::string tag;
    http::status status;
  } revalidations[] = {
      {{{http::field::accept_encoding, "gzip"}, {http::field::if_none_match, std::string(packed[http::field::etag])}},
       std::string(packed[http::field::etag]),
       http::status::not_modified},
      {{{http::field::if_none_match, std::string(plain[http::field::etag])}},
       std::string(plain[http::field::etag]),
       http::status::not_modified},
      {{{http::field::if_none_match, "\"other\", W/" + std::string(plain[http::field::etag])}},
       std::string(plain[http::field::etag]),
       http::status::not_modified},
      // The gzip tag from a client that no longer takes gzip: the file anew.
      {{{http::field::if_none_match, std::string(packed[http::field::etag])}},
       std::string(plain[http::field::etag]),
       http::status::ok},
  };
  for (const auto& v : revalidations) {
    const auto r = ask(served.port(), "/quorvel.wasm", v.headers);
    EXPECT_EQ(r.result(), v.status) << v.tag;
    EXPECT_EQ(r[http::field::etag], v.tag);
    EXPECT_EQ(r[http::field::vary], "Accept-Encoding");
    if (v.status == http::status::not_modified) {
      EXPECT_TRUE(r.body().empty());
    }
  }

  const auto head = ask(served.port(), "/quorvel.wasm", gzip, http::verb::head);
  EXPECT_EQ(head.result(), http::status::ok);
  EXPECT_EQ(head[http::field::content_length], std::to_string(packed.body().size()));
  EXPECT_EQ(head[http::field::content_encoding], "gzip");
}

// Pictures and clips are compressed already, a tiny file gains nothing:
// those go as they are, and the folder's bounds hold with gzip asked for.
TEST(PageGzip, WhatGainsNothingGoesAsItIsAndNothingLeavesTheFolder) {
  quorvel::testing::TempFolder dir("quorvel-serve-gzip");
  dir.write("web/index.html", "<!doctype html>");
  // The clip holds text that would shrink well, so it can only go out unpacked because of its
  // type, not because compressing it failed to help.
  dir.write("web/scenes/media/clip.mp4", module_text(20000));
  dir.write("secret.js", module_text(20000) + "not for devices");
  // The link's own path lies inside the served folder and only its target is outside, so looking
  // at the text of the path is not enough to refuse it.
  std::filesystem::create_symlink(dir / "secret.js", dir / "web/link.js");
  Config config = test_config();
  config.static_folder = dir / "web";
  ServedHall served("sqlite", config);
  const Headers gzip{{http::field::accept_encoding, "gzip"}};
  for (const char* target : {"/", "/scenes/media/clip.mp4"}) {
    const auto r = ask(served.port(), target, gzip);
    EXPECT_EQ(r.result(), http::status::ok) << target;
    EXPECT_EQ(r.count(http::field::content_encoding), 0u) << target;
  }
  EXPECT_EQ(ask(served.port(), "/", gzip).body(), "<!doctype html>");
  // Two of these spell the same climb with escapes: %2e is a dot and %2f a slash, so the third,
  // once decoded, goes from web/scenes up two levels to the file beside web. %00 decodes to a zero
  // byte, which would end a C string early.
  for (const char* escape : {"/../secret.js", "/%2e%2e/secret.js", "/scenes/..%2f..%2fsecret.js", "/link.js",
                             "/scenes%00/x", "/.hidden.js"}) {
    const auto r = ask(served.port(), escape, gzip);
    EXPECT_NE(r.result(), http::status::ok) << escape;
    EXPECT_EQ(r.body().find("function"), std::string::npos) << escape;
  }
}

// A hall's phones arrive at once: the file is compressed by one request,
// and a new build of it is compressed anew.
TEST(PageFilesCache, EachFileIsCompressedOnceWhileItIsUnchanged) {
  quorvel::testing::TempFolder dir("quorvel-serve-gzip");
  const auto file = dir.write("quorvel.js", module_text(300000));
  PageFiles files(dir.path());
  std::vector<std::thread> phones;
  // The slots exist before the threads start and each thread writes only its own, so the vector
  // needs no lock.
  std::vector<std::string> bodies(16);
  for (std::size_t i = 0; i < bodies.size(); ++i)
    phones.emplace_back([&, i] {
      auto got = files.get("/quorvel.js", true, "");
      bodies[i] = *std::get<StaticFile>(got).body;
    });
  for (auto& t : phones) t.join();
  EXPECT_EQ(files.compressions(), 1);
  for (const auto& b : bodies) EXPECT_EQ(b, bodies.front());
  // The cache counts packed bytes, not the 300000 of the file.
  EXPECT_EQ(files.cached_bytes(), bodies.front().size());

  const std::string rebuilt = module_text(200000) + "// rebuilt\n";
  dir.write("quorvel.js", rebuilt);
  // Moves the time on by two seconds, so that the rebuilt file differs in time even where both
  // writes fall within one tick of the file system's clock. Its size differs as well: 200011 bytes
  // after 300000.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
  const auto again = std::get<StaticFile>(files.get("/quorvel.js", true, ""));
  EXPECT_EQ(gunzip(*again.body), rebuilt);
  EXPECT_EQ(files.compressions(), 2);
  EXPECT_EQ(files.cached_bytes(), again.body->size()) << "the old copy is gone";
}

TEST(PageFilesCache, WhatGzipCannotShrinkIsSentAsItIsAndTriedOnce) {
  quorvel::testing::TempFolder dir("quorvel-serve-gzip");
  // Random bytes in a compressible type: gzip gains nothing, nothing kept.
  std::string noise(100000, '\0');
  std::uint32_t x = 12345;
  // The unsigned product wraps at 32 bits, and the shift keeps the top byte, the best mixed one of
  // such a generator. With a fixed start each run gets the same noise.
  for (auto& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  dir.write("noise.data", noise);
  PageFiles files(dir.path());
  const auto r = std::get<StaticFile>(files.get("/noise.data", true, ""));
  EXPECT_TRUE(r.content_encoding.empty());
  EXPECT_EQ(*r.body, noise);
  EXPECT_EQ(files.cached_bytes(), 0u);
  // Asked again: not compressed again.
  files.get("/noise.data", true, "");
  // Still 1 with nothing cached, so the cache must remember the failed attempt itself and not just
  // the copies it keeps.
  EXPECT_EQ(files.compressions(), 1);
  EXPECT_EQ(files.cached_bytes(), 0u);
}

// The least recently served copies go first, and the rest stay within the
// bound.
TEST(PageFilesCache, TheLeastRecentlyServedCopyGoesFirst) {
  quorvel::testing::TempFolder dir("quorvel-serve-gzip");
  // The digit at the end makes the contents differ while each file stays 100001 bytes long, so the
  // packed sizes are nearly equal and the bound can be counted in copies.
  for (int i = 0; i < 7; ++i) dir.write("m" + std::to_string(i) + ".js", module_text(100000) + std::to_string(i));
  // Measured with a separate PageFiles, so that this compression neither fills the cache under
  // test nor adds to its count.
  const auto one = std::get<StaticFile>(PageFiles(dir.path()).get("/m0.js", true, "")).body->size();
  // The extra half copy absorbs small differences in packed size, yet a fourth copy, at about 4
  // against 3.5, does not fit.
  PageFiles files(dir.path(), {}, one * 3 + one / 2);  // three copies fit
  // Tells whether serving the file needed a new compression, which means that its copy was not in
  // the cache. Each call also makes that file the most recent, so the order of the checks below
  // matters.
  const auto compressed = [&](const std::string& name) {
    const auto before = files.compressions();
    files.get("/" + name, true, "");
    EXPECT_LE(files.cached_bytes(), one * 3 + one / 2);
    return files.compressions() > before;
  };
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(compressed("m" + std::to_string(i) + ".js"));
  EXPECT_FALSE(compressed("m3.js"));  // kept: m3, m4, m5; m3 now the most recent
  EXPECT_TRUE(compressed("m6.js"));   // m4 goes
  // From oldest to newest the cache now holds m5, m3, m6. This hit and the next leave m6, m3, m5,
  // so m4 then pushes out m6, and m0, gone since the first loop, pushes out m3.
  EXPECT_FALSE(compressed("m3.js"));
  EXPECT_FALSE(compressed("m5.js"));
  EXPECT_TRUE(compressed("m4.js"));
  EXPECT_TRUE(compressed("m0.js"));
}

// config.json from the service's settings, not the file a build wrote.
TEST(PageSettingsFile, TheServicesSettingsAnswerConfigJson) {
  quorvel::testing::TempFolder dir("quorvel-serve-settings");
  dir.write("web/config.json", "{\"website\": \"https://built.example.org\"}\n");
  Config config = test_config();
  config.static_folder = dir / "web";
  ServedHall built("sqlite", config);
  EXPECT_EQ(ask(built.port(), "/config.json").body(), "{\"website\": \"https://built.example.org\"}\n")
      << "without the service's settings, the folder's file";

  config.page_settings = page_settings_json({"https://hall.example.org", "room", true, false});
  ServedHall served("sqlite", config);
  // The query takes no part in finding the file. Gzip is offered, yet the body is compared as
  // plain text below, so these few bytes must come unpacked.
  const auto r = ask(served.port(), "/config.json?v=2", {{http::field::accept_encoding, "gzip"}});
  EXPECT_EQ(r.result(), http::status::ok);
  EXPECT_EQ(r.body(),
            "{\"website\":\"https://hall.example.org\",\"start_scene\":\"room\",\"room\":{\"live\":true,"
            "\"others\":false}}\n");
  EXPECT_EQ(r[http::field::content_type], "application/json");
  // no-cache lets a browser keep the answer but makes it ask again before each use, so changed
  // settings are seen at once; the tag keeps that question cheap.
  EXPECT_EQ(r[http::field::cache_control], "no-cache");
  const auto again =
      ask(served.port(), "/config.json", {{http::field::if_none_match, std::string(r[http::field::etag])}});
  EXPECT_EQ(again.result(), http::status::not_modified);
  // %63 is the letter c. Were the path compared before decoding, this would miss the settings and
  // reach the folder's file with the other website.
  EXPECT_EQ(ask(served.port(), "/%63onfig.json").body(), r.body()) << "the same path, percent-encoded";
}

// Through the command: the settings file's values, and nothing secret.
TEST(PageSettingsFile, QuorvelServeAnswersWithTheSettingsFileAndNoSecret) {
  quorvel::testing::TempFolder dir("quorvel-serve-settings");
  dir.write("web/config.json", "{\"website\": \"https://built.example.org\"}\n");
  const auto served =
      start_serve_command(dir,
                          "access_code = \"40917735521\"\nwebsite = \"https://talks.example.net\"\n"
                          "start_scene = \"room\"\n[database]\npath = \"q.db\"\n[room]\nothers = false\n"
                          "[serve]\nstatic = \"web\"\n");
  // Must stop the test here: kill with a pid of 0 or -1 would signal the test's own process group
  // or every process it may reach.
  ASSERT_GT(served.pid, 0);
  const int port = served.port;
  const pid_t pid = served.pid;
  std::string body;
  // If nothing listens in time the body stays empty and the comparison fails, but only after the
  // process has been stopped and reaped.
  if (quorvel::testing::wait_for_listener(port, 20)) body = ask(port, "/config.json").body();
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The settings file sets others but not live, so the true here is the default.
  EXPECT_EQ(body,
            "{\"website\":\"https://talks.example.net\",\"start_scene\":\"room\",\"room\":{\"live\":true,"
            "\"others\":false}}\n");
  EXPECT_EQ(body.find("40917735521"), std::string::npos);
  EXPECT_EQ(body.find("q.db"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::serve::testing
