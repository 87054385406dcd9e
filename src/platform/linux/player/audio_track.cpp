#include "core/player/audio_track.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/player/clip_file.h"
#include "core/player/sound.h"
#include "platform/linux/ffmpeg/ffmpeg.h"
#include "platform/linux/ffmpeg/log.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace quorvel::player::detail {
namespace {

using ffmpeg::kAgain;
using ffmpeg::kEof;

// A request further than this from where the last delivery ended is a jump
// on the timeline, not the jitter of a frame clock: the track seeks.
constexpr double kResync = 0.015;
// Decoded frames further than this from where the sound has got to leave
// a gap (a packet lost to damage) or overlap; closer ones are joined.
constexpr double kJoin = 0.005;
constexpr double kSampleTime = 1.0 / kMixRate;
// Timestamps that leap further than this are not believed.
constexpr double kLongestGap = 1.0;

int nth_audio_stream(const AVFormatContext& format, std::uint16_t track) {
  int seen = 0;
  for (unsigned i = 0; i < format.nb_streams; ++i)
    if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && seen++ == track) return static_cast<int>(i);
  return -1;
}

// The clip's time 0 is its first picture, so a track is read against the
// start of the video stream.
double video_start(AVFormatContext& format) {
  const int video = av_find_best_stream(&format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) return 0.0;
  const AVStream& s = *format.streams[video];
  return s.start_time == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(s.start_time) * av_q2d(s.time_base);
}

}  // namespace

struct AudioTrack::State {
  std::string where;  // the file and track, for messages
  ffmpeg::Input format;
  int stream = -1;
  double origin = 0.0;  // the clip's time 0 in the stream's seconds
  ffmpeg::Codec codec;
  ffmpeg::Resampler resampler;
  AVChannelLayout resampled_layout{};  // what the resampler was set up for
  int resampled_format = -1;
  int resampled_rate = 0;
  ffmpeg::Frame frame = ffmpeg::make_frame();
  ffmpeg::Packet packet = ffmpeg::make_packet();

  std::vector<float> fifo;  // interleaved sound decoded and not yet handed out
  std::size_t head = 0;     // the first float not yet handed out
  double head_time = 0.0;   // the clip time of fifo[head]
  double want = 0.0;        // after a seek: where the next delivery starts
  bool placed = false;      // head_time is where the next delivery starts
  bool sent_end = false;    // the decoder has been told the stream ended
  bool drained = false;     // and has given every frame it had
  std::optional<std::string> error;
  bool reported = false;

  ~State() { av_channel_layout_uninit(&resampled_layout); }

  [[noreturn]] void fail(const std::string& why) const { throw ClipError(where + ": " + why); }
  void check(int rc) const {
    if (rc < 0) fail(ffmpeg::error_text(rc));
  }
  // The first damage is reported (once, by the player); FFmpeg's decoder
  // would say the same of every damaged packet after it, so it is quieted.
  void note(int rc, const char* what) {
    if (error) return;
    error = where + ": " + what + ": " + ffmpeg::error_text(rc);
    codec->log_level_offset = AV_LOG_DEBUG;
  }

  AVStream& audio() const { return *format->streams[stream]; }
  std::size_t available() const { return (fifo.size() - head) / kMixChannels; }
  double end_time() const { return head_time + static_cast<double>(available()) * kSampleTime; }

  void open(const std::filesystem::path& path, std::uint16_t track) {
    ffmpeg::capture_log();
    AVFormatContext* raw = nullptr;
    check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr));
    format.reset(raw);
    check(avformat_find_stream_info(format.get(), nullptr));
    stream = nth_audio_stream(*format, track);
    if (stream < 0) fail("no such audio track");
    origin = video_start(*format);
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    const AVCodec* decoder = avcodec_find_decoder(audio().codecpar->codec_id);
    if (decoder == nullptr) fail(std::string("no decoder for ") + avcodec_get_name(audio().codecpar->codec_id));
    codec.reset(avcodec_alloc_context3(decoder));
    check(avcodec_parameters_to_context(codec.get(), audio().codecpar));
    // Lets the decoder drop the encoder's priming samples with their time.
    codec->pkt_timebase = audio().time_base;
    check(avcodec_open2(codec.get(), decoder, nullptr));
  }

  void seek(double start) {
    const double tb = av_q2d(audio().time_base);
    const auto ts = static_cast<std::int64_t>(std::floor((std::max(start, 0.0) + origin) / tb));
    const int rc = avformat_seek_file(format.get(), stream, std::numeric_limits<std::int64_t>::min(), ts, ts, 0);
    if (rc < 0) note(rc, "cannot seek");
    avcodec_flush_buffers(codec.get());
    resampler.reset();
    fifo.clear();
    head = 0;
    want = start;
    placed = false;
    sent_end = drained = false;
  }

  // Sends the track's next packet, or the end, to the decoder.
  void feed() {
    for (;;) {
      int rc = av_read_frame(format.get(), packet.get());
      if (rc < 0) {
        if (rc != kEof) note(rc, "cannot read");
        sent_end = true;
        avcodec_send_packet(codec.get(), nullptr);
        return;
      }
      const bool ours = packet->stream_index == stream;
      if (ours) rc = avcodec_send_packet(codec.get(), packet.get());
      av_packet_unref(packet.get());
      if (!ours) continue;
      if (rc < 0) note(rc, "cannot decode");
      return;
    }
  }

  // One more decoded frame into the fifo; false once there are no more.
  bool decode_more() {
    while (!drained) {
      const int rc = avcodec_receive_frame(codec.get(), frame.get());
      if (rc == 0) {
        append();
        return true;
      }
      if (rc != kAgain && rc != kEof) note(rc, "cannot decode");
      if (rc == kEof || sent_end)
        drained = true;
      else
        feed();
    }
    return false;
  }

  void set_up_resampler() {
    const bool same = resampler && resampled_format == frame->format && resampled_rate == frame->sample_rate &&
                      av_channel_layout_compare(&resampled_layout, &frame->ch_layout) == 0;
    if (same) return;
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, kMixChannels);
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLT, kMixRate, &frame->ch_layout,
                                 static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    resampler.reset(raw);
    if (rc >= 0) rc = swr_init(resampler.get());
    if (rc < 0) {
      resampler.reset();
      fail("cannot convert its sound: " + ffmpeg::error_text(rc));
    }
    av_channel_layout_uninit(&resampled_layout);
    av_channel_layout_copy(&resampled_layout, &frame->ch_layout);
    resampled_format = frame->format;
    resampled_rate = frame->sample_rate;
  }

  // The decoded frame, converted, at its own time: a gap left by a lost
  // packet is filled with silence, an overlap is cut.
  void append() {
    set_up_resampler();
    const std::int64_t pts = frame->best_effort_timestamp;
    const double time =
        pts == AV_NOPTS_VALUE ? end_time() : static_cast<double>(pts) * av_q2d(audio().time_base) - origin;
    const int room = swr_get_out_samples(resampler.get(), frame->nb_samples);
    if (room <= 0) return;
    const std::size_t before = fifo.size();
    fifo.resize(before + static_cast<std::size_t>(room) * kMixChannels);
    auto* out = reinterpret_cast<std::uint8_t*>(fifo.data() + before);
    const auto** in = const_cast<const std::uint8_t**>(frame->extended_data);
    const int got = swr_convert(resampler.get(), &out, room, in, frame->nb_samples);
    fifo.resize(before + static_cast<std::size_t>(std::max(got, 0)) * kMixChannels);
    av_frame_unref(frame.get());
    if (!placed && before == head)
      head_time = time;  // the first sound after a seek
    else
      join_at(before, time);
  }

  // Joins the chunk that starts at fifo[chunk] to what is before it.
  void join_at(std::size_t chunk, double time) {
    const double end = head_time + static_cast<double>((chunk - head) / kMixChannels) * kSampleTime;
    const double gap = std::min(std::abs(time - end), kLongestGap);
    const auto floats = static_cast<std::ptrdiff_t>(std::llround(gap * kMixRate)) * kMixChannels;
    const auto at = fifo.begin() + static_cast<std::ptrdiff_t>(chunk);
    if (time > end + kJoin) {
      fifo.insert(at, static_cast<std::size_t>(floats), 0.0f);
    } else if (time < end - kJoin) {
      fifo.erase(at, at + std::min<std::ptrdiff_t>(floats, fifo.end() - at));
    }
  }

  // After a seek: drops what was decoded before the wanted time, or puts
  // silence in front of a stream that starts after it.
  void place() {
    while (!placed) {
      if (available() == 0 && !decode_more()) {
        head_time = want;
        placed = true;
        return;
      }
      const auto off = std::llround((want - head_time) * kMixRate);
      if (off < 0) {
        const auto silence = static_cast<std::size_t>(-off) * kMixChannels;
        fifo.insert(fifo.begin() + static_cast<std::ptrdiff_t>(head), silence, 0.0f);
      } else {
        const auto drop = std::min<std::size_t>(static_cast<std::size_t>(off), available());
        head += drop * kMixChannels;
        head_time += static_cast<double>(drop) * kSampleTime;
        if (drop < static_cast<std::size_t>(off)) continue;
      }
      head_time = want;
      placed = true;
    }
  }

  void deliver(std::span<float> out) {
    const std::size_t wanted = out.size() / kMixChannels;
    while (available() < wanted && decode_more()) {
    }
    const std::size_t n = std::min(wanted, available());
    for (std::size_t i = 0; i < n * kMixChannels; ++i) out[i] += fifo[head + i];
    head += n * kMixChannels;
    // Past the stream's end, time goes on in silence.
    head_time += static_cast<double>(wanted) * kSampleTime;
    if (head > fifo.size() / 2) {
      fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(head));
      head = 0;
    }
  }
};

AudioTrack::AudioTrack(const std::filesystem::path& path, std::uint16_t track) : state_(std::make_unique<State>()) {
  state_->where = path.string() + ": audio track " + std::to_string(track);
  state_->open(path, track);
}

AudioTrack::~AudioTrack() = default;

void AudioTrack::mix_into(double start, std::span<float> out) {
  if (out.empty()) return;
  State& s = *state_;
  if (!s.placed || std::abs(start - s.head_time) > kResync) {
    s.seek(start);
    s.place();
  }
  s.deliver(out);
}

std::optional<std::string> AudioTrack::take_error() {
  if (!state_->error || state_->reported) return std::nullopt;
  state_->reported = true;
  return state_->error;
}

}  // namespace quorvel::player::detail
