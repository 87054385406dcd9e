/*
 * Converts decoded pictures into camera images of a requested format or into RGBA textures. Either
 * way scale() first fills a scratch frame held by the converter, and copy_plane() then moves its
 * rows into the caller's buffer, whose row length may differ. The swscale context and the scratch
 * frame are kept from call to call and replaced when size or layout changes, so one converter must
 * not serve two threads at once.
 */
#include "platform/linux/camera/convert.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "platform/linux/camera/av.h"

namespace quorvel::camera {
namespace {

struct Target {
  PixelFormat format;
  AVPixelFormat av;
  bool planar;
};

constexpr std::array kTargets{
    Target{PixelFormat::RGB565, AV_PIX_FMT_RGB565LE, false},
    Target{PixelFormat::RGB888, AV_PIX_FMT_RGB24, false},
    Target{PixelFormat::GRAYSCALE, AV_PIX_FMT_GRAY8, false},
    Target{PixelFormat::RGBA8888, AV_PIX_FMT_RGBA, false},
    Target{PixelFormat::NV21, AV_PIX_FMT_NV21, true},
    Target{PixelFormat::NV12, AV_PIX_FMT_NV12, true},
    // YV12 is YUV 4:2:0 with the V plane before the U plane.
    Target{PixelFormat::YV12, AV_PIX_FMT_YUV420P, true},
};

const Target& target_of(PixelFormat format) {
  for (const Target& t : kTargets)
    if (t.format == format) return t;
  // The fallback goes by position: index 3 is RGBA8888, so reordering the table would change it.
  return kTargets[3];
}

// For a positive multiple: 641 to a multiple of 16 is 656 / 16 * 16 = 656, while 640 stays 640.
int round_up(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

SwsConverter::~SwsConverter() { sws_freeContext(sws_); }

void SwsConverter::scale(const AVFrame& picture, int target) {
  // Returns the same context while the parameters match, otherwise frees it and makes another, so
  // the result must replace sws_. Source and target sizes are equal; only the pixel layout
  // changes.
  sws_ = sws_getCachedContext(sws_, picture.width, picture.height, static_cast<AVPixelFormat>(picture.format),
                              picture.width, picture.height, static_cast<AVPixelFormat>(target), SWS_BILINEAR, nullptr,
                              nullptr, nullptr);
  if (sws_ == nullptr) throw std::runtime_error("pictures of this pixel layout cannot be converted");
  // swscale may write past a row's last pixel; FFmpeg's own buffers leave
  // room for that, so it converts into one and the rows are copied out.
  if (!scratch_ || scratch_->width != picture.width || scratch_->height != picture.height ||
      scratch_->format != target) {
    scratch_ = av::make_frame();
    scratch_->width = picture.width;
    scratch_->height = picture.height;
    scratch_->format = target;
    if (av_frame_get_buffer(scratch_.get(), 0) < 0) {
      // The frame already bears the new size and format, so if it were kept the next call would
      // take it as ready and convert into a frame without a buffer.
      scratch_.reset();
      throw std::runtime_error("no memory for a converted picture");
    }
  }
  sws_scale(sws_, picture.data, picture.linesize, 0, picture.height, scratch_->data, scratch_->linesize);
}

void SwsConverter::copy_plane(int plane, std::uint8_t* to, int to_stride, int row_bytes, int rows) const {
  for (int y = 0; y < rows; ++y)
    std::memcpy(to + static_cast<std::ptrdiff_t>(y) * to_stride,
                scratch_->data[plane] + static_cast<std::ptrdiff_t>(y) * scratch_->linesize[plane],
                static_cast<std::size_t>(row_bytes));
}

void SwsConverter::to_image(const AVFrame& picture, PixelFormat format, int alignment, Image& image) {
  const Target& t = target_of(format);
  // Chroma at half size needs even buffer sides.
  const int align = std::max(alignment, t.planar ? 2 : 1);
  image.format = format;
  image.width = picture.width;
  image.height = picture.height;
  image.buffer_width = round_up(picture.width, align);
  image.buffer_height = round_up(picture.height, align);
  image.stride = stride_of(format, image.buffer_width);
  const std::size_t bytes = buffer_bytes(format, image.buffer_width, image.buffer_height);
  // Size of the first plane with its padding, which is where the chroma starts in the planar
  // formats.
  const std::size_t luma = static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.buffer_height);
  // Padding is black: zero bytes, and neutral chroma for the planar formats.
  image.pixels.assign(bytes, 0);
  if (t.planar) std::fill(image.pixels.begin() + static_cast<std::ptrdiff_t>(luma), image.pixels.end(), 128);

  scale(picture, t.av);
  std::uint8_t* base = image.pixels.data();
  // Dividing first gives the bytes per pixel: a stride of 1968 over a buffer width of 656 is 3, so
  // a 641 pixel row copies 1923 bytes and the padding keeps its fill.
  copy_plane(0, base, image.stride, image.stride / image.buffer_width * picture.width, picture.height);
  // Chroma sides round up, so an odd last column or row keeps its sample: 641 x 481 has 321 x 241.
  // The offsets follow the buffer instead: 656 x 496 gives half 328 and quarter 328 * 248 = 81344.
  const int cw = (picture.width + 1) / 2, ch = (picture.height + 1) / 2, half = image.buffer_width / 2;
  const std::size_t quarter = static_cast<std::size_t>(half) * static_cast<std::size_t>(image.buffer_height / 2);
  if (format == PixelFormat::NV21 || format == PixelFormat::NV12) {
    // The two chroma values are interleaved, so a row holds 2 * cw bytes and the stride is the
    // full buffer width.
    copy_plane(1, base + luma, image.buffer_width, 2 * cw, ch);
  } else if (format == PixelFormat::YV12) {
    copy_plane(2, base + luma, half, cw, ch);            // V
    copy_plane(1, base + luma + quarter, half, cw, ch);  // then U
  }
}

void SwsConverter::to_texture(const AVFrame& picture, engine::Texture& texture) {
  texture.width = picture.width;
  texture.height = picture.height;
  texture.rgba.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4);
  scale(picture, AV_PIX_FMT_RGBA);
  copy_plane(0, texture.rgba.data(), picture.width * 4, picture.width * 4, picture.height);
  // Raised last, so a conversion that throws leaves the version as it was.
  ++texture.version;
}

PictureSize picture_size(const SourceFrame& frame) { return {frame.frame->width, frame.frame->height}; }

std::unique_ptr<Converter> make_converter() { return std::make_unique<SwsConverter>(); }

}  // namespace quorvel::camera
