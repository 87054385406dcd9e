/*
 * Opens a video file, describes it, and turns its pictures into RGBA textures by index. The
 * constructor reads only containers and packets; `prepare` must follow before `picture` has
 * anything to give, as it opens the decoder and shows picture 0. From there packets flow through
 * `feed` into the decoder, `next_picture` takes frames out and counts them, and `show_frame`
 * converts the one that was asked for. Going back means decoding again from the start.
 */
#include "core/player/clip_file.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "platform/linux/ffmpeg/ffmpeg.h"
#include "platform/linux/ffmpeg/log.h"

namespace quorvel::player::detail {
namespace {

using ffmpeg::CodecFree;
using ffmpeg::error_text;
using ffmpeg::FormatClose;
using ffmpeg::FrameFree;
using ffmpeg::PacketFree;
using ffmpeg::ScalerFree;

// 0.0 stands for an unknown rate; the constructor then reports a length of 0 instead of dividing
// by it.
double rate_of(const AVStream& stream) {
  AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
  return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
}

// FFmpeg opens a picture file (PNG, JPEG, ...) as a one-frame video stream
// through its image demuxers; for a player it is not a video.
bool still_picture(const AVInputFormat& format) {
  std::string_view name = format.name;
  return name == "image2" || name == "image2pipe" || name.ends_with("_pipe");
}

std::uint16_t audio_streams(const AVFormatContext& format) {
  unsigned count = 0;
  for (unsigned i = 0; i < format.nb_streams; ++i)
    if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++count;
  // Clamped first, because the bare cast would turn 65536 streams into 0.
  return static_cast<std::uint16_t>(std::min(count, 0xFFFFu));
}

}  // namespace

// `frame` holds the picture received last, and `decoded` is one more than its index: after picture
// 3 it is 4. `codec` stays null until `prepare`.
struct ClipFile::State {
  std::string path;
  std::unique_ptr<AVFormatContext, FormatClose> format;
  int stream = -1;
  std::unique_ptr<AVCodecContext, CodecFree> codec;
  std::unique_ptr<AVFrame, FrameFree> frame{av_frame_alloc()};
  std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};
  std::unique_ptr<SwsContext, ScalerFree> scaler;
  bool flushed = false;      // the decoder has been told the file ended
  std::int64_t decoded = 0;  // pictures received since the last rewind
  std::int64_t shown_index = -1;
  std::shared_ptr<engine::Texture> shown;
  // Grows with each texture built, so a picture shown again after a rewind gets a new number.
  std::uint64_t version = 0;

  [[noreturn]] void fail(const std::string& why) const { throw ClipError(path + ": " + why); }
  void check(int rc) const {
    if (rc < 0) fail(error_text(rc));
  }

  void open() {
    ffmpeg::capture_log();
    // On failure avformat_open_input frees the context itself, so the handle takes it over only
    // after the check.
    AVFormatContext* raw = nullptr;
    check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr));
    format.reset(raw);
    if (still_picture(*format->iformat)) fail("a still picture, not a video");
    check(avformat_find_stream_info(format.get(), nullptr));
    stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Cover art inside an audio file is a still picture, not a video.
    if (stream < 0 || (video().disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) fail("no video stream");
  }

  AVStream& video() const { return *format->streams[stream]; }

  // Frames by the header, or by counting the stream's packets where the
  // container does not say (Matroska, raw streams).
  std::uint64_t count_frames() {
    if (video().nb_frames > 0) return static_cast<std::uint64_t>(video().nb_frames);
    std::uint64_t count = 0;
    // Any read error ends the count as the end of the file does. A packet is taken as one picture.
    while (av_read_frame(format.get(), packet.get()) >= 0) {
      if (packet->stream_index == stream) ++count;
      av_packet_unref(packet.get());
    }
    // Counting has used up the packets; without this the decoder would start at the end of the
    // file.
    rewind();
    return count;
  }

  void rewind() {
    check(avformat_seek_file(format.get(), -1, std::numeric_limits<std::int64_t>::min(), 0, 0, 0));
    // Null while the constructor counts frames. Later the flush drops pictures the decoder still
    // holds and lets it accept packets again after it was told of the end.
    if (codec) avcodec_flush_buffers(codec.get());
    flushed = false;
    decoded = 0;
  }

  void open_decoder() {
    const AVCodec* decoder = avcodec_find_decoder(video().codecpar->codec_id);
    if (decoder == nullptr) fail(std::string("no decoder for ") + avcodec_get_name(video().codecpar->codec_id));
    codec.reset(avcodec_alloc_context3(decoder));
    check(avcodec_parameters_to_context(codec.get(), video().codecpar));
    check(avcodec_open2(codec.get(), decoder, nullptr));
  }

  // Sends the next packet of the video stream (or the end) to the decoder.
  void feed() {
    for (;;) {
      int rc = av_read_frame(format.get(), packet.get());
      if (rc == AVERROR_EOF) {
        // Keeps `next_picture` from feeding again: a second end signal would come back as an
        // error, and `check` would throw.
        flushed = true;
        check(avcodec_send_packet(codec.get(), nullptr));
        return;
      }
      check(rc);
      bool ours = packet->stream_index == stream;
      if (ours) rc = avcodec_send_packet(codec.get(), packet.get());
      // Released before `rc` is checked, so packets of other streams and refused ones are let go
      // too.
      av_packet_unref(packet.get());
      if (ours) {
        check(rc);
        return;
      }
    }
  }

  // The next decoded picture into `frame`; false at the end of the file.
  bool next_picture() {
    // Asks for a picture before feeding, since one packet may yield none or several. The decoder
    // is thus empty of ready pictures whenever `feed` sends to it.
    for (;;) {
      int rc = avcodec_receive_frame(codec.get(), frame.get());
      if (rc == 0) {
        ++decoded;
        return true;
      }
      if (rc == AVERROR_EOF) return false;
      if (rc != AVERROR(EAGAIN)) check(rc);
      if (flushed) return false;
      feed();
    }
  }

  // Builds a new texture each time, so one handed out earlier keeps its pixels while its holder
  // still draws it.
  void show_frame(std::int64_t index) {
    auto texture = std::make_shared<engine::Texture>();
    texture->width = frame->width;
    texture->height = frame->height;
    texture->rgba.resize(static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height) * 4);
    // The call either reuses the old context or frees it, hence `release`: the handle must not
    // free it a second time.
    scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                      AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) fail("cannot convert its pictures to RGBA");
    std::uint8_t* planes[1] = {texture->rgba.data()};
    // Rows are packed without padding, to match the size of `rgba`: 320 pixels make 1280 bytes.
    const int strides[1] = {frame->width * 4};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    texture->version = ++version;
    shown = std::move(texture);
    shown_index = index;
  }
};

ClipFile::ClipFile(const std::filesystem::path& path) : state_(std::make_unique<State>()) {
  state_->path = path.string();
  state_->open();
  const AVStream& video = state_->video();
  info_.name = path.stem().string();
  info_.audio_tracks = audio_streams(*state_->format);
  info_.frame_count = state_->count_frames();
  info_.frame_rate = rate_of(video);
  info_.width = static_cast<std::uint32_t>(std::max(video.codecpar->width, 0));
  info_.height = static_cast<std::uint32_t>(std::max(video.codecpar->height, 0));
  // 60 frames at 30 per second give 2.0 seconds.
  info_.length = info_.frame_rate > 0.0 ? static_cast<double>(info_.frame_count) / info_.frame_rate : 0.0;
  info_.path = state_->path;
}

ClipFile::~ClipFile() = default;

void ClipFile::prepare() {
  state_->open_decoder();
  if (!state_->next_picture()) state_->fail("no picture could be decoded");
  state_->show_frame(0);
}

// After `prepare`, asking for 3 receives three more pictures and converts just the last. Asking
// for 1 next rewinds, as 1 is below `decoded` (4), and receives two. Asking for the shown index
// again costs nothing and keeps its version.
std::shared_ptr<const engine::Texture> ClipFile::picture(std::int64_t index) {
  State& s = *state_;
  if (!s.codec) return nullptr;
  if (index == s.shown_index) return s.shown;
  if (index < s.decoded) s.rewind();
  // `decoded` counts pictures received, so the picture of `index` is the
  // one received when it reaches index + 1.
  while (s.decoded <= index) {
    // Past the last picture the texture shown before stays, and `shown_index` with it.
    if (!s.next_picture()) return s.shown;
  }
  s.show_frame(index);
  return s.shown;
}

}  // namespace quorvel::player::detail
