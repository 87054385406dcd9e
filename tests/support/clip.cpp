/*
 * Makes media files for tests and reads a number back from a picture's top rows. The clip writers
 * fill in a spec and leave the encoding to player::write_clip. The functions that spoil a file
 * load all of it into memory, change or shorten that copy and write it to another path, so one
 * good clip can serve several tests. Their noise comes from fixed seeds, so the same input gives
 * the same damage on each run.
 */
#include "clip.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/linux/ffmpeg/ffmpeg.h"
#include "platform/linux/player/tools/clip_writer.h"

namespace quorvel::test {
namespace {

std::vector<char> read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::filesystem::path& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  // A failed open also leaves the stream in a failed state, so it is caught here too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Tests look at the errors the player reports, not at FFmpeg's own lines.
void quiet_ffmpeg() { av_log_set_level(AV_LOG_QUIET); }

}  // namespace

void write_test_clip(const std::filesystem::path& path, double seconds, int fps, int width, int height,
                     int audio_tracks) {
  quiet_ffmpeg();
  player::write_clip(path, {seconds, fps, width, height, audio_tracks, true});
}

void write_matroska_clip(const std::filesystem::path& path, double seconds, int fps, int width, int height,
                         int audio_tracks) {
  quiet_ffmpeg();
  player::write_clip(path, {seconds, fps, width, height, audio_tracks, true, "matroska"});
}

void write_tone_clip(const std::filesystem::path& path, double seconds, int fps, int audio_tracks, double tone_start) {
  quiet_ffmpeg();
  player::ClipSpec wanted{seconds, fps, 80, 64, audio_tracks, true};
  wanted.tone_start = tone_start;
  player::write_clip(path, wanted);
}

void write_audio_only(const std::filesystem::path& path, double seconds, int audio_tracks) {
  quiet_ffmpeg();
  player::write_clip(path, {seconds, 30, 0, 0, audio_tracks, false});
}

void write_truncated(const std::filesystem::path& from, const std::filesystem::path& to, std::uintmax_t keep) {
  std::vector<char> bytes = read_all(from);
  // A `keep` beyond the file's size copies the whole file.
  write_all(to, bytes.data(), std::min<std::size_t>(bytes.size(), keep));
}

void write_scrambled(const std::filesystem::path& from, const std::filesystem::path& to, std::uintmax_t offset,
                     std::uintmax_t count) {
  std::vector<char> bytes = read_all(from);
  std::mt19937 noise(7);
  // The range is cut at the file's end: with 100 bytes, offset 90 and count 50 change bytes 90 to
  // 99, and an offset of 100 or more changes nothing.
  for (std::size_t i = offset; i < bytes.size() && i < offset + count; ++i)
    bytes[i] = static_cast<char>(noise() & 0xFF);
  write_all(to, bytes.data(), bytes.size());
}

void write_damaged_audio(const std::filesystem::path& from, const std::filesystem::path& to, double after) {
  std::vector<char> bytes = read_all(from);
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, from.c_str(), nullptr, nullptr) < 0)
    throw std::runtime_error("cannot open " + from.string());
  ffmpeg::Input format(raw);
  ffmpeg::Packet packet = ffmpeg::make_packet();
  std::mt19937 noise(11);
  // FFmpeg reads from the file while the noise goes into the copy in memory, so damage already
  // done doesn't disturb finding the later packets.
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    const AVStream& stream = *format->streams[packet->stream_index];
    const bool audio = stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    // A pts counts in units of the stream's time base: 48000 at 1/48000 is 1.0 second. A packet
    // without a pts has a hugely negative value here and so stays as it is.
    const double time = static_cast<double>(packet->pts) * av_q2d(stream.time_base);
    // FFmpeg gives a position of -1 when it doesn't know where the packet lies in the file.
    if (audio && time >= after && packet->pos >= 0) {
      const auto begin = static_cast<std::size_t>(packet->pos);
      const auto end = std::min(bytes.size(), begin + static_cast<std::size_t>(packet->size));
      for (std::size_t i = begin; i < end; ++i) bytes[i] = static_cast<char>(noise() & 0xFF);
    }
    // av_read_frame() doesn't release the packet's former data, so that is done on each pass.
    av_packet_unref(packet.get());
  }
  write_all(to, bytes.data(), bytes.size());
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  write_all(path, text.data(), text.size());
}

// Reads one bit from each block along the top band, lowest bit at the left, with white as 1: if
// only blocks 0 and 2 are white, the number is 1 + 4 = 5. Returns -1 when the picture is too small
// or a block is neither dark nor bright.
std::int64_t read_frame_number(const engine::Texture& picture) {
  int band = player::number_row_height(picture.height);
  int block = picture.width / player::kNumberBits;
  if (band < 2 || block < 2) return -1;
  std::int64_t number = 0;
  for (int bit = 0; bit < player::kNumberBits; ++bit) {
    // Samples the middle of the block, away from edges that compression blurs: with blocks 10
    // wide, bit 3 is read at x = 35.
    auto x = static_cast<std::size_t>(bit * block + block / 2);
    auto y = static_cast<std::size_t>(band / 2);
    // Four bytes make a pixel and red is the first; in a black and white row it stands for the
    // brightness.
    int red = picture.rgba[(y * static_cast<std::size_t>(picture.width) + x) * 4];
    if (red > 160)
      number |= std::int64_t{1} << bit;
    else if (red > 96)
      return -1;  // neither black nor white: not a number row
  }
  return number;
}

}  // namespace quorvel::test
