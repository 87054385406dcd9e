// Writing pictures and videos for tests through FFmpeg's encoders.
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "qr_image.h"

#include "platform/linux/ffmpeg/ffmpeg.h"

namespace quorvel::test {
namespace {

using ffmpeg::kAgain;
using ffmpeg::kEof;

void check(int code, const std::filesystem::path& path, const char* what) {
  if (code < 0) throw std::runtime_error(path.string() + ": " + what + ": " + ffmpeg::error_text(code));
}

using ffmpeg::Codec;
using ffmpeg::Frame;
using ffmpeg::Packet;

// FFmpeg's warnings (JPEG's full-range pixel format) are noise in test output.
void quiet_warnings() { av_log_set_level(AV_LOG_ERROR); }

Codec open_encoder(const AVCodec* codec, AVPixelFormat format, int width, int height, int qscale,
                   const std::filesystem::path& path, int extra_flags = 0) {
  quiet_warnings();
  if (codec == nullptr) throw std::runtime_error(path.string() + ": no encoder");
  Codec ctx(avcodec_alloc_context3(codec));
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = format;
  ctx->time_base = AVRational{1, 25};
  ctx->flags |= extra_flags;
  if (qscale > 0) {
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * qscale;
  }
  check(avcodec_open2(ctx.get(), codec, nullptr), path, "cannot open the encoder");
  return ctx;
}

// The picture converted to the encoder's pixel format.
Frame convert(const Picture& picture, AVPixelFormat format, int qscale) {
  Frame frame(av_frame_alloc());
  frame->width = picture.width;
  frame->height = picture.height;
  frame->format = format;
  av_frame_get_buffer(frame.get(), 0);
  SwsContext* sws = sws_getContext(picture.width, picture.height, AV_PIX_FMT_RGBA, picture.width, picture.height,
                                   format, SWS_BILINEAR, nullptr, nullptr, nullptr);
  const std::uint8_t* src[1] = {picture.rgba.data()};
  const int src_stride[1] = {picture.width * 4};
  sws_scale(sws, src, src_stride, 0, picture.height, frame->data, frame->linesize);
  sws_freeContext(sws);
  if (qscale > 0) frame->quality = FF_QP2LAMBDA * qscale;
  return frame;
}

// Sends one frame (or the flush, for nullptr) and hands every packet out.
template <class Sink>
void encode(AVCodecContext* ctx, const AVFrame* frame, const std::filesystem::path& path, Sink&& sink) {
  check(avcodec_send_frame(ctx, frame), path, "cannot encode");
  Packet packet(av_packet_alloc());
  for (;;) {
    const int rc = avcodec_receive_packet(ctx, packet.get());
    if (rc == kAgain || rc == kEof) return;
    check(rc, path, "cannot encode");
    sink(packet.get());
    av_packet_unref(packet.get());
  }
}

}  // namespace

namespace {
void write_encoded(const std::filesystem::path& path, const Picture& picture, const AVCodec* codec,
                   AVPixelFormat format, int qscale) {
  Codec ctx = open_encoder(codec, format, picture.width, picture.height, qscale, path);
  Frame frame = convert(picture, format, qscale);
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error(path.string() + ": cannot write");
  auto sink = [&](const AVPacket* p) { out.write(reinterpret_cast<const char*>(p->data), p->size); };
  encode(ctx.get(), frame.get(), path, sink);
  encode(ctx.get(), nullptr, path, sink);
}
}  // namespace

void write_picture(const std::filesystem::path& path, const Picture& picture, int jpeg_qscale) {
  const std::string ext = path.extension().string();
  const bool jpeg = ext == ".jpg" || ext == ".jpeg";
  if (!jpeg && ext != ".png") throw std::runtime_error(path.string() + ": not a .png or .jpg name");
  write_encoded(path, picture, avcodec_find_encoder(jpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_PNG),
                jpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_RGBA, jpeg ? jpeg_qscale : 0);
}

void write_picture_with(const std::filesystem::path& path, const Picture& picture, const char* encoder,
                        const char* pixel_format) {
  const AVPixelFormat format = av_get_pix_fmt(pixel_format);
  if (format == AV_PIX_FMT_NONE) throw std::runtime_error(std::string("no pixel format ") + pixel_format);
  write_encoded(path, picture, avcodec_find_encoder_by_name(encoder), format, 0);
}

void write_video(const std::filesystem::path& path, const std::vector<Picture>& frames) {
  if (frames.empty()) throw std::runtime_error(path.string() + ": a video needs frames");
  AVFormatContext* raw = nullptr;
  check(avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str()), path, "no container");
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> oc(raw, [](AVFormatContext* c) {
    if (c->pb != nullptr) avio_closep(&c->pb);
    avformat_free_context(c);
  });
  const int global = (oc->oformat->flags & AVFMT_GLOBALHEADER) != 0 ? AV_CODEC_FLAG_GLOBAL_HEADER : 0;
  Codec ctx = open_encoder(avcodec_find_encoder(AV_CODEC_ID_FFV1), AV_PIX_FMT_YUV444P, frames[0].width,
                           frames[0].height, 0, path, global);
  AVStream* stream = avformat_new_stream(oc.get(), nullptr);
  avcodec_parameters_from_context(stream->codecpar, ctx.get());
  stream->time_base = ctx->time_base;
  check(avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), path, "cannot write");
  check(avformat_write_header(oc.get(), nullptr), path, "cannot write the header");
  auto sink = [&](AVPacket* p) {
    av_packet_rescale_ts(p, ctx->time_base, stream->time_base);
    p->stream_index = stream->index;
    check(av_interleaved_write_frame(oc.get(), p), path, "cannot write a frame");
  };
  std::int64_t pts = 0;
  for (const Picture& picture : frames) {
    Frame frame = convert(picture, AV_PIX_FMT_YUV444P, 0);
    frame->pts = pts++;
    encode(ctx.get(), frame.get(), path, sink);
  }
  encode(ctx.get(), nullptr, path, sink);
  check(av_write_trailer(oc.get()), path, "cannot finish");
}

}  // namespace quorvel::test
