/*
 * Plays many WebSocket clients against the hall service and measures how late answers and room
 * pushes arrive. The public calls post work to the io_context of a device's worker; from there
 * each completion handler starts the next step: join, listen, timer, read, tap, answer, timer
 * again. Devices on one worker share its counters without a lock, while the answer table and the
 * atomic counts cross threads. Devices have to be listening before tap() is called, because a run
 * that finds its device not ready ends without scheduling another.
 */
#include "hall_fleet.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <charconv>
#include <deque>
#include <future>
#include <iostream>
#include <optional>
#include <thread>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop

#include "core/cloud/hall/protocol.h"
#include "core/cloud/timeline.h"

namespace quorvel::load::hall {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace proto = cloud::hall;
using tcp = net::ip::tcp;

namespace {

constexpr Nanos kCooldown = 166'666'667;  // ten frames at 60 Hz
constexpr int kReactions = static_cast<int>(std::size(proto::kReactions));
constexpr std::size_t kEarlyKept = 10'000'000;  // a thread's, at most

// Takes the text only as a whole: "12" gives 12, while "", "12a", " 12" and a value too large for
// 64 bits give nothing.
std::optional<std::int64_t> number(const std::string& text) {
  std::int64_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Fits because now_ns() counts from the epoch of the steady clock, the clock that steady_timer
// waits on.
net::steady_timer::time_point at(Nanos n) {
  return net::steady_timer::time_point(
      std::chrono::duration_cast<net::steady_timer::duration>(std::chrono::nanoseconds(n)));
}

// 22 characters or more, as the protocol asks of a device id.
std::string device_name(int index) {
  // "loaddevice_7" has 12 characters and gets ten x's; a letter as padding keeps devices 1 and 10
  // apart, which zeros would not.
  std::string id = "loaddevice_" + std::to_string(index);
  id.append(id.size() < 22 ? 22 - id.size() : 0, 'x');
  return id;
}

}  // namespace

int reaction_count() { return kReactions; }
std::string reaction_name(int reaction) { return std::string(proto::kReactions[static_cast<std::size_t>(reaction)]); }

// One thread with its event loop and counters. The stats belong to that thread, which is why
// stats() posts a request for a copy.
struct Worker {
  net::io_context io{1};
  // Keeps io.run() from returning while nothing is queued: the threads start before connect()
  // posts any work.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> guard{io.get_executor()};
  ThreadStats stats;
  std::thread thread;
};

class Device;

struct Fleet::Impl {
  Fleet& fleet;
  FleetOptions options;
  Answers answers;
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::shared_ptr<Device>> devices;
  std::atomic<int> connecting{0};
  Nanos start = 0, end = 0, from = 0, to = 0;  // set before the runs are posted
  Impl(Fleet& f, const FleetOptions& o, std::size_t totals) : fleet(f), options(o), answers(kReactions, totals) {}

  void joined() {
    ++fleet.ready_;
    --connecting;
  }
  int failed() {
    --connecting;
    return fleet.failed_.fetch_add(1);
  }
  // Needs one matching run_ended(), from finish() or from ended() when the connection breaks;
  // otherwise in_flight() never falls back to 0.
  void run_started() { ++fleet.in_flight_; }
  void run_ended() { --fleet.in_flight_; }
};

// Pending handlers hold a shared_ptr to the device, so it outlives its operations and must be
// created with make_shared. Once the threads run, its changing state, except for seen_, is used on
// its worker's thread alone.
class Device : public std::enable_shared_from_this<Device> {
 public:
  Device(Fleet::Impl& fleet, Worker& worker, int index)
      : fleet_(fleet),
        worker_(worker),
        index_(index),
        reaction_(index % kReactions),
        ws_(worker.io),
        timer_(worker.io) {
    for (auto& s : seen_) s.store(-1, std::memory_order_relaxed);
  }

  void connect() {
    auto& socket = beast::get_lowest_layer(ws_).socket();
    beast::error_code error;
    socket.open(tcp::v4(), error);
    // The port is chosen at connect, per destination: one source address
    // then holds as many connections as the port range.
    const int yes = 1;
    if (!error) setsockopt(socket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    // 0x7f000002 is 127.0.0.2. With three sources and first 0, devices 0 to 3 use .2, .3, .4 and
    // .2 again. sources must be at least 1.
    const auto source = net::ip::address_v4(
        0x7f000002u + static_cast<unsigned>((fleet_.options.first + index_) % fleet_.options.sources));
    if (!error) socket.bind(tcp::endpoint(source, 0), error);
    if (error) return failed("bind: " + error.message());
    const tcp::endpoint service(net::ip::address_v4::loopback(), static_cast<unsigned short>(fleet_.options.port));
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
    beast::get_lowest_layer(ws_).async_connect(service, [self = shared_from_this()](beast::error_code e) {
      if (e) return self->failed("connect: " + e.message());
      self->ws_.async_handshake("127.0.0.1:" + std::to_string(self->fleet_.options.port), std::string(proto::kPath),
                                [self](beast::error_code h) { self->on_handshake(h); });
    });
  }

  void tap() {
    // Device 500 of 1000 begins 83,333,333 ns after the start. Multiplying before dividing keeps
    // the fraction from being cut to 0.
    next_run_ = fleet_.start + kCooldown * index_ / fleet_.options.devices;
    schedule();
  }

  void close() {
    // Set before the socket closes, so the read that then fails is not counted as a drop.
    closing_ = true;
    timer_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  std::int64_t seen(int reaction) const {
    return seen_[static_cast<std::size_t>(reaction)].load(std::memory_order_relaxed);
  }

 private:
  void on_handshake(beast::error_code error) {
    if (error) return failed("handshake: " + error.message());
    // From here the WebSocket stream applies its own timeouts; a leftover 30 second deadline below
    // it would cut a working connection.
    beast::get_lowest_layer(ws_).expires_never();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);  // as the app's client does
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    ws_.text(true);
    send(proto::Join{next_id_++, fleet_.options.code, device_name(fleet_.options.first + index_)});
    read();
  }

  void failed(const std::string& why) {
    // A refusal may be followed by the end of the connection; without this check one device would
    // count twice and free two connecting slots.
    if (gone_) return;
    gone_ = true;
    if (fleet_.failed() < 5) std::cerr << "device " << index_ << ": " << why << '\n';
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->ended(error);
      self->on_message(beast::buffers_to_string(self->buffer_.data()));
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  void ended(beast::error_code error) {
    if (closing_) return;
    if (!ready_) return failed("closed before listening: " + error.message());
    if (gone_) return;
    gone_ = true;
    ++worker_.stats.dropped;
    // A nonzero id means a run is waiting for an answer that can no longer come; ending it here
    // keeps in_flight() right.
    if (read_id_ != 0 || tap_id_ != 0) {
      ++worker_.stats.cut_runs;
      read_id_ = tap_id_ = 0;
      fleet_.run_ended();
    }
    if (worker_.stats.dropped < 5) std::cerr << "device " << index_ << ": dropped: " << error.message() << '\n';
    timer_.cancel();
  }

  void send(const proto::Request& request) {
    out_.push_back(proto::write_request(request));
    write_next();
  }

  // A WebSocket stream allows one write at a time, so further messages wait in out_. The front
  // string stays until its write completes because the buffer points into it, and push_back on a
  // deque does not move it.
  void write_next() {
    if (writing_ || out_.empty()) return;
    writing_ = true;
    ws_.async_write(net::buffer(out_.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->writing_ = false;
      self->out_.pop_front();
      if (!error) self->write_next();
    });
  }

  void on_message(const std::string& text) {
    auto parsed = proto::parse_answer(text);
    if (auto* refused = std::get_if<proto::Refused>(&parsed)) {
      ++worker_.stats.other_errors;
      if (worker_.stats.other_errors < 5)
        std::cerr << "device " << index_ << ": unreadable: " << refused->error << '\n';
      return;
    }
    std::visit([this](const auto& m) { on(m); }, std::get<proto::Answer>(parsed));
  }

  void on(const proto::Joined&) { send(proto::Listen{next_id_++}); }
  void on(const proto::Listening&) {
    ready_ = true;
    fleet_.joined();
  }
  void on(const proto::Checked&) {}
  void on(const proto::Noted&) {}

  void on(const proto::Document& d) {
    if (d.id != read_id_) return;
    tap_id_ = next_id_++;
    tap_sent_ = now_ns();
    ++worker_.stats.taps_sent;
    send(proto::Tap{tap_id_, reaction_name(reaction_),
                    "tapid_" + std::to_string(index_) + "_" + std::to_string(++taps_),
                    cloud::bucket_of(std::chrono::system_clock::now()), fleet_.options.speaker});
  }

  void on(const proto::Counted& c) {
    if (c.id != tap_id_) return;
    const Nanos now = now_ns();
    const auto total = c.total ? number(*c.total) : std::nullopt;
    if (!total) {
      other("a count without a total");
      return finish(now);
    }
    ++worker_.stats.counted;
    ++worker_.stats.counted_by[static_cast<std::size_t>(reaction_)];
    // Noted outside the window too, as other devices look the total up later. One beyond the table
    // also counts as a duplicate, so the table must be sized above the highest expected total.
    if (!fleet_.answers.note(reaction_, *total, now, index_)) ++worker_.stats.duplicate_totals;
    if (in_window(tap_sent_)) {
      worker_.stats.tap_answer.add(now - tap_sent_);
      worker_.stats.run.add(now - run_start_);
    }
    finish(now);
  }

  void on(const proto::Error& e) {
    if (!e.id || (*e.id != read_id_ && *e.id != tap_id_)) {
      if (!ready_) return failed("refused: " + e.error);
      return other(e.error);
    }
    if (e.error == proto::kTooFast)
      ++worker_.stats.too_fast;
    else if (e.error == proto::kUnavailable)
      ++worker_.stats.unavailable;
    else
      other(e.error);
    finish(now_ns());
  }

  // The news of every stride-th total that this push shows for the first
  // time, against the moment its tapper had the answer.
  void on(const proto::Room& room) {
    const Nanos now = now_ns();
    ++worker_.stats.pushes;
    for (int r = 0; r < kReactions; ++r) {
      const std::string name = reaction_name(r);
      const auto doc = room.reactions.find(name);
      if (doc == room.reactions.end()) continue;
      const auto field = doc->second.find(name);
      if (field == doc->second.end()) continue;
      const auto total = number(cloud::value_text(field->second));
      auto& seen = seen_[static_cast<std::size_t>(r)];
      const std::int64_t before = seen.load(std::memory_order_relaxed);
      if (!total || *total <= before) continue;
      // The first push sets the baseline: its totals may date from long before this device
      // listened.
      if (before >= 0) news(r, before, *total, now);
      seen.store(*total, std::memory_order_relaxed);
    }
  }

  // Visits the multiples of stride above before, up to total. With stride 5, a step from 7 to 20
  // gives 10, 15 and 20; the next from 20 to 24 gives none, so nothing is measured twice.
  void news(int reaction, std::int64_t before, std::int64_t total, Nanos now) {
    const auto stride = fleet_.options.stride;
    for (std::int64_t k = (before / stride + 1) * stride; k <= total; k += stride) {
      const Nanos answered = fleet_.answers.at(reaction, k);
      // The push was handled before an answer with this total was noted. stats() settles it later;
      // until then the window is judged by the push's time.
      if (answered == 0) {
        if (in_window(now) && worker_.stats.early.size() < kEarlyKept)
          worker_.stats.early.push_back({reaction, index_, k, now});
        continue;
      }
      // at() is read first: its acquire load, once nonzero, makes the device stored by note()
      // visible to by(). The tapper's own view is left out.
      if (!in_window(answered) || fleet_.answers.by(reaction, k) == index_) continue;
      worker_.stats.news.add(now - answered);
    }
  }

  void other(const std::string& what) {
    if (++worker_.stats.other_errors <= 3) std::cerr << "device " << index_ << ": answered " << what << '\n';
  }

  bool in_window(Nanos t) const { return t >= fleet_.from && t < fleet_.to; }

  void schedule() {
    if (next_run_ >= fleet_.end || closing_) return;
    timer_.expires_at(at(next_run_));
    timer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (!error) self->run();
    });
  }

  void run() {
    if (closing_ || !ready_ || gone_) return;
    fleet_.run_started();
    run_start_ = now_ns();
    read_id_ = next_id_++;
    send(proto::Read{read_id_, reaction_name(reaction_)});
  }

  void finish(Nanos now) {
    read_id_ = tap_id_ = 0;
    fleet_.run_ended();
    // The next tap leaves a cooldown after this one at the earliest.
    next_run_ = std::max({next_run_ + kCooldown, tap_sent_ + kCooldown, now});
    schedule();
  }

  Fleet::Impl& fleet_;
  Worker& worker_;
  int index_, reaction_;
  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::deque<std::string> out_;
  bool writing_ = false, ready_ = false, closing_ = false, gone_ = false;
  std::int64_t next_id_ = 1, read_id_ = 0, tap_id_ = 0, taps_ = 0;
  Nanos next_run_ = 0, run_start_ = 0, tap_sent_ = 0;
  std::array<std::atomic<std::int64_t>, kReactions> seen_;
};

// The order matters: devices need their worker's io_context, and the threads start last so that no
// handler runs while the vectors still grow.
Fleet::Fleet(const FleetOptions& options, std::size_t totals) : impl_(std::make_unique<Impl>(*this, options, totals)) {
  for (int t = 0; t < options.threads; ++t) impl_->workers.push_back(std::make_unique<Worker>());
  for (int i = 0; i < options.devices; ++i)
    impl_->devices.push_back(
        std::make_shared<Device>(*impl_, *impl_->workers[static_cast<std::size_t>(i % options.threads)], i));
  for (auto& w : impl_->workers) w->thread = std::thread([&io = w->io] { io.run(); });
}

namespace {
// Must use the same modulo as the constructor, or a device's handlers would run on two threads.
Worker& worker_of(Fleet::Impl& f, int device) {
  return *f.workers[static_cast<std::size_t>(device % f.options.threads)];
}
}  // namespace

Fleet::~Fleet() {
  for (int i = 0; i < impl_->options.devices; ++i)
    net::post(worker_of(*impl_, i).io, [d = impl_->devices[static_cast<std::size_t>(i)]] { d->close(); });
  // Gives the posted closes and the handlers they abort time to run; stop() abandons whatever is
  // left.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto& w : impl_->workers) {
    w->guard.reset();
    w->io.stop();
    w->thread.join();
  }
}

// Returns once the last device is posted, not once it listens; ready() and failed() show the
// progress. in_flight must be at least 1, or the wait never ends.
void Fleet::connect(int in_flight) {
  for (int i = 0; i < impl_->options.devices; ++i) {
    while (impl_->connecting.load() >= in_flight) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++impl_->connecting;
    net::post(worker_of(*impl_, i).io, [d = impl_->devices[static_cast<std::size_t>(i)]] { d->connect(); });
  }
}

void Fleet::tap(Nanos start, Nanos end, Nanos from, Nanos to) {
  impl_->start = start;
  impl_->end = end;
  impl_->from = from;
  impl_->to = to;
  for (int i = 0; i < impl_->options.devices; ++i)
    net::post(worker_of(*impl_, i).io, [d = impl_->devices[static_cast<std::size_t>(i)]] { d->tap(); });
}

// Expects one total per reaction. A device without a push holds -1 and fails even against 0; a
// dropped one keeps its last totals and still counts.
int Fleet::seeing(const std::vector<std::int64_t>& totals) const {
  int n = 0;
  for (const auto& d : impl_->devices) {
    bool all = true;
    for (int r = 0; r < kReactions; ++r) all = all && d->seen(r) >= totals[static_cast<std::size_t>(r)];
    n += all ? 1 : 0;
  }
  return n;
}

// Each thread's counters copied on that thread.
ThreadStats Fleet::stats() const {
  ThreadStats all;
  for (const auto& w : impl_->workers) {
    // get() blocks until the worker has made the copy, so the captured references stay valid.
    // Called on a worker's own thread, this would deadlock.
    std::promise<ThreadStats> copy;
    net::post(w->io, [&] { copy.set_value(w->stats); });
    const ThreadStats s = copy.get_future().get();
    all.taps_sent += s.taps_sent;
    all.counted += s.counted;
    for (std::size_t r = 0; r < all.counted_by.size(); ++r) all.counted_by[r] += s.counted_by[r];
    all.too_fast += s.too_fast;
    all.unavailable += s.unavailable;
    all.other_errors += s.other_errors;
    all.duplicate_totals += s.duplicate_totals;
    all.pushes += s.pushes;
    all.news_before_answer += s.news_before_answer;
    all.dropped += s.dropped;
    all.cut_runs += s.cut_runs;
    all.tap_answer.merge(s.tap_answer);
    all.run.merge(s.run);
    all.news.merge(s.news);
    for (const auto& e : s.early) {
      // Looked up again, as the answer may have arrived since. With runs still in flight, a total
      // counted here as never answered may yet be answered.
      const Nanos answered = impl_->answers.at(e.reaction, e.total);
      if (answered == 0) {
        ++all.never_answered;
      } else if (answered >= impl_->from && answered < impl_->to &&
                 impl_->answers.by(e.reaction, e.total) != e.device) {
        ++all.news_before_answer;
        all.news.add(e.at - answered);  // at or before the answer: counts as 0
      }
    }
  }
  return all;
}

}  // namespace quorvel::load::hall
