#include "core/camera/frame_source.h"

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/camera/av.h"

namespace quorvel::camera {
namespace {

std::uint64_t next_serial() {
  static std::atomic<std::uint64_t> serial{0};
  return ++serial;
}

enum class Read { frame, pending, end };

// FFmpeg's TIFF decoder, when strict, refuses files its own encoder wrote.
bool lenient(AVCodecID codec) { return codec == AV_CODEC_ID_TIFF; }

const std::string kTooLarge = "holds a picture past " + std::to_string(kLargestPictureSide) + " x " +
                              std::to_string(kLargestPictureSide) + " pixels, more than a camera delivers";

// FFmpeg's decoders check a picture's size against max_pixels when they
// read its header, before they allocate for it.
void bound_pixels(AVDictionary** options) { av_dict_set_int(options, "max_pixels", kLargestPicturePixels, 0); }

// One opened input with the decoder of its picture stream.
class Input {
 public:
  Input(std::filesystem::path path, const AVInputFormat* format, int flags) : path_(std::move(path)) {
    try {
      open(format, flags);
    } catch (...) {
      release();
      throw;
    }
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() { release(); }

  bool still() const {
    const std::string_view name = format_->iformat->name;
    return name == "image2" || name.ends_with("_pipe");
  }

  // Decodes the next picture into `frame`.
  Read read(AVFrame* frame) {
    for (;;) {
      int rc = avcodec_receive_frame(codec_, frame);
      if (rc == 0) {
        if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0)
          fail("holds a damaged picture");
        return Read::frame;
      }
      if (rc == av::eof()) return Read::end;
      if (rc != av::again()) fail_decoding(rc);
      rc = av_read_frame(format_, packet_);
      if (rc == av::again()) return Read::pending;
      if (rc == av::eof()) {
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (rc < 0) fail("cannot read (" + av::error_text(rc) + ")");
      if (packet_->stream_index == stream_) rc = avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
      if (rc < 0 && rc != av::again()) fail_decoding(rc);
    }
  }

  [[noreturn]] void fail(const std::string& why) const {
    throw SourceError("camera source " + path_.string() + ": " + why);
  }

 private:
  // A decoder that refused a picture's size leaves it unknown (0); one
  // within the bound knows it from the probe.
  [[noreturn]] void fail_decoding(int rc) const {
    if (rc == av::invalid_argument() && codec_->width == 0) fail(kTooLarge);
    fail("cannot decode a picture (" + av::error_text(rc) + ")");
  }

  void refuse_too_large(const AVCodecParameters& p) const {
    if (p.codec_type == AVMEDIA_TYPE_VIDEO && std::int64_t{p.width} * p.height > kLargestPicturePixels) fail(kTooLarge);
  }

  // Finds the streams' parameters; the decoding this may take is bounded
  // like the decoder's own.
  int probe() {
    std::vector<AVDictionary*> options(format_->nb_streams, nullptr);
    for (auto& o : options) bound_pixels(&o);
    const int rc = avformat_find_stream_info(format_, options.data());
    for (auto& o : options) av_dict_free(&o);
    return rc;
  }

  void open(const AVInputFormat* format, int flags) {
    format_ = avformat_alloc_context();
    format_->flags |= flags;
    int rc = avformat_open_input(&format_, path_.c_str(), format, nullptr);
    if (rc < 0) fail("cannot open (" + av::error_text(rc) + ")");
    // The sizes a container states, before the probe: one that refuses to
    // decode a picture forgets the size it read.
    for (unsigned i = 0; i < format_->nb_streams; ++i) refuse_too_large(*format_->streams[i]->codecpar);
    if ((rc = probe()) < 0) fail("cannot read (" + av::error_text(rc) + ")");
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || codec == nullptr) fail("holds no picture");
    const AVCodecParameters* parameters = format_->streams[stream_]->codecpar;
    refuse_too_large(*parameters);
    codec_ = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(codec_, parameters);
    codec_->thread_count = 1;
    codec_->max_pixels = kLargestPicturePixels;
    // A damaged file is refused rather than shown half grey, except where
    // the strict decoder refuses sound files too.
    codec_->err_recognition |= AV_EF_CRCCHECK | (lenient(codec->id) ? 0 : AV_EF_EXPLODE);
    if ((rc = avcodec_open2(codec_, codec, nullptr)) < 0)
      fail("cannot decode its pictures (" + av::error_text(rc) + ")");
    packet_ = av_packet_alloc();
  }

  void release() {
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }

  std::filesystem::path path_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  int stream_ = -1;
};

// Decodes the first picture or refuses the file.
av::Frame first_picture(Input& input) {
  av::Frame frame = av::make_frame();
  if (input.read(frame.get()) != Read::frame) input.fail("holds no picture");
  return frame;
}

class StillSource final : public FrameSource {
 public:
  explicit StillSource(av::Frame picture) : frame_(std::move(picture)), serial_(next_serial()) {}
  SourceFrame next() override { return {frame_.get(), serial_}; }
  bool ended() const override { return false; }

 private:
  av::Frame frame_;
  std::uint64_t serial_;
};

// A video of two pictures or more; the first two were decoded when the file
// was opened, to tell it from a still.
class VideoSource final : public FrameSource {
 public:
  VideoSource(std::unique_ptr<Input> input, av::Frame first, av::Frame second)
      : input_(std::move(input)), frame_(std::move(first)), ahead_(std::move(second)) {}
  SourceFrame next() override {
    if (ended_) return {};
    if (started_ && !take_ahead() && input_->read(frame_.get()) != Read::frame) {
      ended_ = true;
      return {};
    }
    started_ = true;
    return {frame_.get(), next_serial()};
  }
  bool ended() const override { return ended_; }

 private:
  // The picture handed out before stays where it was until the next read.
  bool take_ahead() {
    if (!has_ahead_) return false;
    std::swap(frame_, ahead_);
    has_ahead_ = false;
    return true;
  }

  std::unique_ptr<Input> input_;
  av::Frame frame_;
  av::Frame ahead_;
  bool has_ahead_ = true;
  bool started_ = false;
  bool ended_ = false;
};

// A file is a still when it holds one picture, whatever its container (an
// image format, a GIF, a video of one frame).
std::unique_ptr<FrameSource> open_file(std::unique_ptr<Input> input) {
  av::Frame first = first_picture(*input);
  if (input->still()) return std::make_unique<StillSource>(std::move(first));
  av::Frame second = av::make_frame();
  if (input->read(second.get()) != Read::frame) return std::make_unique<StillSource>(std::move(first));
  return std::make_unique<VideoSource>(std::move(input), std::move(first), std::move(second));
}

// A live camera: opened without blocking, so an engine frame takes the
// newest picture that has arrived and never waits for one.
class DeviceSource final : public FrameSource {
 public:
  explicit DeviceSource(std::unique_ptr<Input> input) : input_(std::move(input)) {}
  SourceFrame next() override {
    bool fresh = false;
    // Bounded: the device buffers only a few pictures.
    for (int i = 0; i < 16; ++i) {
      const Read r = input_->read(scratch_.get());
      if (r == Read::end) ended_ = true;
      if (r != Read::frame) break;
      std::swap(frame_, scratch_);
      fresh = true;
    }
    return fresh ? SourceFrame{frame_.get(), next_serial()} : SourceFrame{};
  }
  bool ended() const override { return ended_; }

 private:
  std::unique_ptr<Input> input_;
  av::Frame frame_ = av::make_frame();
  av::Frame scratch_ = av::make_frame();
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<FrameSource> open_source(const std::filesystem::path& path) {
  av::prepare();
  if (path.string().starts_with("/dev/")) {
    const AVInputFormat* v4l2 = av_find_input_format("video4linux2");
    if (v4l2 == nullptr) throw SourceError("camera source " + path.string() + ": no camera device input");
    return std::make_unique<DeviceSource>(std::make_unique<Input>(path, v4l2, AVFMT_FLAG_NONBLOCK));
  }
  return open_file(std::make_unique<Input>(path, nullptr, 0));
}

}  // namespace quorvel::camera
