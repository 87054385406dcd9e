/*
 * Synthesizes a clip and encodes it straight into a container file. After the spec is checked, the
 * writer sets up one encoder and stream per track, writes the header, then keeps stepping
 * whichever track is furthest behind in time until all are flushed, and closes with the trailer.
 * Each step draws a picture or a piece of tone into the track's reused frame, and `encode` passes
 * the resulting packets to the muxer. The tracks must all exist before the header is written.
 */
#include "platform/linux/player/tools/clip_writer.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/linux/ffmpeg/ffmpeg.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace quorvel::player {
namespace {

constexpr int kSampleRate = 48000;

using ffmpeg::CodecFree;
using ffmpeg::FrameFree;
using ffmpeg::PacketFree;

// `next` and `end` count pictures for video and samples for audio: two seconds are 60 at 30 fps,
// or 96000 at 48 kHz.
struct Track {
  AVStream* stream = nullptr;
  std::unique_ptr<AVCodecContext, CodecFree> codec;
  std::unique_ptr<AVFrame, FrameFree> frame{av_frame_alloc()};
  std::int64_t next = 0;  // in the codec's time base
  std::int64_t end = 0;
  int number = 0;  // audio: the track number, for its tone
  bool audio = false;
  bool done = false;
};

// Even sizes are needed because the colour planes have half the width and height. The minimum
// leaves number blocks 2 pixels wide and 2 high. Without video the size is not looked at.
void check_clip_spec(const ClipSpec& wanted) {
  bool ok =
      wanted.seconds > 0.0 && wanted.fps > 0 && wanted.tone_start >= 0.0 && wanted.audio_tracks >= 0 &&
      wanted.audio_tracks < 64 && (wanted.video || wanted.audio_tracks > 0) &&
      (!wanted.video || (wanted.width >= 20 && wanted.height >= 16 && wanted.width % 2 == 0 && wanted.height % 2 == 0));
  if (!ok)
    throw std::invalid_argument(
        "clip: positive length and rate, an even size of at least 20x16, a tone start of 0 or more");
}

class Writer {
 public:
  Writer(const std::filesystem::path& path, const ClipSpec& wanted) : path_(path.string()), spec_(wanted) {}
  // Also runs when `run` throws halfway, so the context may have no open file yet. The file is
  // closed first, since freeing the context does not do it.
  ~Writer() {
    if (format_ != nullptr) {
      if ((format_->oformat->flags & AVFMT_NOFILE) == 0) avio_closep(&format_->pb);
      avformat_free_context(format_);
    }
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void run() {
    check(avformat_alloc_output_context2(&format_, nullptr, spec_.container, path_.c_str()), "choose the muxer");
    if (spec_.video) add_video();
    for (int i = 0; i < spec_.audio_tracks; ++i) add_audio(i);
    check(avio_open(&format_->pb, path_.c_str(), AVIO_FLAG_WRITE), "open for writing");
    check(avformat_write_header(format_, nullptr), "write the header");
    while (Track* track = earliest()) step(*track);
    check(av_write_trailer(format_), "write the trailer");
  }

 private:
  // `what` completes "cannot ...", so callers pass a verb phrase.
  void check(int rc, const char* what) const {
    if (rc >= 0) return;
    throw std::runtime_error(path_ + ": cannot " + what + ": " + ffmpeg::error_text(rc));
  }

  Track& open_track(AVCodecID id, const char* what) {
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (encoder == nullptr) throw std::runtime_error(path_ + ": no " + what + " encoder in this FFmpeg");
    // The reference lasts only until the next track is added, as the vector may move its elements;
    // each add function finishes its track first.
    Track& t = tracks_.emplace_back();
    t.codec.reset(avcodec_alloc_context3(encoder));
    t.stream = avformat_new_stream(format_, nullptr);
    // Such containers keep the codec's setup data in their own header. The encoder must know
    // before it is opened.
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) t.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return t;
  }

  // Opening comes first: it fills in the setup data that is then copied to the stream, and the
  // audio frame size that `add_audio` reads afterwards.
  void finish_track(Track& t, const char* what) {
    check(avcodec_open2(t.codec.get(), t.codec->codec, nullptr), what);
    check(avcodec_parameters_from_context(t.stream->codecpar, t.codec.get()), what);
    // A wish only: the muxer may choose another time base when the header is written.
    t.stream->time_base = t.codec->time_base;
  }

  void add_video() {
    Track& t = open_track(AV_CODEC_ID_MPEG4, "MPEG-4");
    AVCodecContext& c = *t.codec;
    c.width = spec_.width;
    c.height = spec_.height;
    c.time_base = AVRational{1, spec_.fps};
    c.framerate = AVRational{spec_.fps, 1};
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    c.gop_size = 12;
    c.bit_rate = 300000;
    finish_track(t, "open the MPEG-4 encoder");
    t.stream->avg_frame_rate = c.framerate;
    t.end = std::llround(spec_.seconds * spec_.fps);
    t.frame->format = c.pix_fmt;
    t.frame->width = c.width;
    t.frame->height = c.height;
    check(av_frame_get_buffer(t.frame.get(), 0), "allocate a picture");
  }

  void add_audio(int number) {
    Track& t = open_track(AV_CODEC_ID_AAC, "AAC");
    AVCodecContext& c = *t.codec;
    c.sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.sample_rate = kSampleRate;
    c.bit_rate = 48000;
    c.time_base = AVRational{1, kSampleRate};
    av_channel_layout_default(&c.ch_layout, 1);
    finish_track(t, "open the AAC encoder");
    t.audio = true;
    t.number = number;
    t.end = std::llround(spec_.seconds * kSampleRate);
    t.frame->format = c.sample_fmt;
    t.frame->sample_rate = c.sample_rate;
    t.frame->nb_samples = c.frame_size;
    check(av_channel_layout_copy(&t.frame->ch_layout, &c.ch_layout), "set up a sound frame");
    check(av_frame_get_buffer(t.frame.get(), 0), "allocate a sound frame");
  }

  // The track whose next frame comes first, so the file is interleaved.
  Track* earliest() {
    Track* best = nullptr;
    for (Track& t : tracks_)
      if (!t.done &&
          (best == nullptr || av_compare_ts(t.next, t.codec->time_base, best->next, best->codec->time_base) < 0))
        best = &t;
    return best;
  }

  void step(Track& t) {
    if (t.next >= t.end) {
      // No frame means the end: the encoder gives out what it held back.
      encode(t, nullptr);
      t.done = true;
      return;
    }
    // The encoder may still hold the previous frame's buffer; then this gives the frame a copy to
    // draw on.
    check(av_frame_make_writable(t.frame.get()), "write a frame");
    // Taken before filling, which moves `next` on.
    t.frame->pts = t.next;
    if (t.audio) {
      fill_tone(t);
    } else {
      fill_picture(*t.frame, t.next);
      ++t.next;
    }
    encode(t, t.frame.get());
  }

  void fill_tone(Track& t) {
    AVFrame& f = *t.frame;
    // The last frame is cut to fit: 96000 samples in frames of 1024 leave 768 for it.
    f.nb_samples = static_cast<int>(std::min<std::int64_t>(t.codec->frame_size, t.end - t.next));
    auto* samples = reinterpret_cast<float*>(f.data[0]);
    const double pitch = tone_pitch(t.number);
    for (int i = 0; i < f.nb_samples; ++i) {
      // Time counts from the clip's start, not the frame's, so the wave runs on unbroken from one
      // frame to the next.
      const double seconds = static_cast<double>(t.next + i) / kSampleRate;
      const double level = seconds < spec_.tone_start ? 0.0 : static_cast<double>(kToneLevel);
      samples[i] = static_cast<float>(level * std::sin(2.0 * std::numbers::pi * pitch * seconds));
    }
    t.next += f.nb_samples;
  }

  static void fill_picture(AVFrame& f, std::int64_t n) {
    int band = number_row_height(f.height);
    int block = f.width / kNumberBits;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) f.data[0][y * f.linesize[0] + x] = luma(x, y, n, band, block, f.width);
    for (int y = 0; y < f.height / 2; ++y)
      for (int x = 0; x < f.width / 2; ++x) {
        // Colour rows cover two picture rows each. In the band 128 means no colour, leaving the
        // blocks pure black and white.
        bool in_band = y * 2 < band;
        f.data[1][y * f.linesize[1] + x] = static_cast<std::uint8_t>(in_band ? 128 : 80 + (y * 96) / f.height);
        f.data[2][y * f.linesize[2] + x] = static_cast<std::uint8_t>(in_band ? 128 : 176 - (x * 96) / f.width);
      }
  }

  static std::uint8_t luma(int x, int y, std::int64_t n, int band, int block, int width) {
    if (y < band) {
      // Picture 5 is binary 101, so blocks 0 and 2 are white. With a width of 322 the blocks are
      // 32 wide, and the two pixels left over stay black.
      int bit = x / block;
      return bit < kNumberBits && ((n >> bit) & 1) != 0 ? 235 : 16;
    }
    // Moves 8 pixels per picture and wraps: at a width of 320, picture 40 has it back at the left.
    auto bar = static_cast<int>((n * 8) % width);
    if (x >= bar && x < bar + 16) return 220;
    return static_cast<std::uint8_t>(60 + (x * 100) / width);
  }

  // Takes out every packet that is ready before returning, so the encoder has room for the next
  // frame.
  void encode(Track& t, AVFrame* frame) {
    check(avcodec_send_frame(t.codec.get(), frame), "encode");
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    for (;;) {
      int rc = avcodec_receive_packet(t.codec.get(), packet.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      check(rc, "encode");
      // Needed as the muxer may have changed the stream's time base: tick 1 of 1/30 becomes 512 in
      // 1/15360.
      av_packet_rescale_ts(packet.get(), t.codec->time_base, t.stream->time_base);
      packet->stream_index = t.stream->index;
      // The muxer takes over the packet's data and leaves it blank, ready for the next round.
      check(av_interleaved_write_frame(format_, packet.get()), "write a packet");
    }
  }

  std::string path_;
  ClipSpec spec_;
  AVFormatContext* format_ = nullptr;
  std::vector<Track> tracks_;
};

}  // namespace

void write_clip(const std::filesystem::path& path, const ClipSpec& wanted) {
  // Comes before the writer, so a refused spec does not touch the file.
  check_clip_spec(wanted);
  Writer writer(path, wanted);
  writer.run();
}

}  // namespace quorvel::player
