// How long a song held by a peer takes to start: from p2p_start_stream,
// with its blocks arriving at 64 KiB/s, until FFmpeg has decoded the first
// frame from the stream's URL; against the same decode from the file.
// Prints the median and the worst of several runs per file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audioplayer/ffmpeg_handles.h"
#include "audioplayer/tests/reference_decode.h"
#include "p2p.h"
#include "p2p_stream.h"
#include "p2p_stream_session.h"
#include "tests/file_bytes.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The request that the hook last caught, and whether one came since stream_run cleared the flag.
// stream_run copies the record before its network thread starts, so the thread works on its own
// copy.
p2p_request_record posted;
std::atomic<bool> have_request{false};

void keep_request(p2p_context*, const p2p_request_record* record) {
  // The record is stored before the flag is raised, so whoever sees the flag set also sees the
  // whole record.
  posted = *record;
  have_request = true;
}

// Opens `url`, decodes until the first frame; false when none came.
bool first_frame(const std::string& url) {
  AVFormatContext* raw = nullptr;
  if (core2::ffmpeg().avformat_open_input(&raw, url.c_str(), nullptr, nullptr) < 0) return false;
  // From here the smart pointer owns the context, so every later return closes it.
  core2::format_context_ptr context(raw);
  // The first audio stream, without probing the stream for its details.
  int index = -1;
  for (unsigned i = 0; i < context->nb_streams && index < 0; ++i)
    if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      index = static_cast<int>(i);
  if (index < 0) return false;
  const AVCodecParameters* par = context->streams[index]->codecpar;
  const AVCodec* decoder = core2::ffmpeg().avcodec_find_decoder(par->codec_id);
  core2::codec_context_ptr codec(core2::ffmpeg().avcodec_alloc_context3(decoder));
  core2::ffmpeg().avcodec_parameters_to_context(codec.get(), par);
  if (core2::ffmpeg().avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;
  core2::packet_ptr packet(core2::ffmpeg().av_packet_alloc());
  core2::frame_ptr frame(core2::ffmpeg().av_frame_alloc());
  // One packet may not be enough for a frame, since a decoder can ask for more input first; the
  // loop then goes on to the next packet. The packet can be released right after sending because
  // the decoder keeps its own reference to the data it needs.
  while (core2::ffmpeg().av_read_frame(context.get(), packet.get()) >= 0) {
    if (packet->stream_index == index)
      core2::ffmpeg().avcodec_send_packet(codec.get(), packet.get());
    core2::ffmpeg().av_packet_unref(packet.get());
    if (core2::ffmpeg().avcodec_receive_frame(codec.get(), frame.get()) == 0) return true;
  }
  return false;
}

// Streams `song` with its blocks at 64 KiB/s and reads the URL with
// `reader`; the time from the start to the reader's return, -1 on failure.
double stream_run(p2p_context* ctx, const std::string& song, const std::string& name, int run,
                  const std::function<bool(const std::string&)>& reader) {
  p2p_stream_record record{};
  // The run number makes each id and cache path new, so no run can start from blocks an earlier
  // one has stored.
  std::string id = "bench-" + std::to_string(run) + "-" + name;
  std::memcpy(record.resource.id, id.data(), id.size());
  record.resource.id_length = static_cast<unsigned char>(id.size());
  std::snprintf(record.cache_path, sizeof record.cache_path, "/tmp/p2p_stream_bench_%d_%s", run,
                name.c_str());
  record.total_size = static_cast<uint32_t>(song.size());
  // Cleared before the start, so that a request left from the previous run cannot pass for this
  // one's.
  have_request = false;
  auto started = clock_type::now();
  // The flag is checked as soon as p2p_start_stream returns, so the hook must have been called
  // within it. The transfer carries the callbacks that the blocks are delivered to.
  if (!p2p_start_stream(ctx, &record) || !have_request) return -1;
  p2p_request_record transfer = posted;
  std::atomic<bool> done{false};
  std::thread network([&] {
    // 1200-byte blocks at 64 KiB/s.
    const auto per_block = std::chrono::microseconds(1200 * 1000000LL / 65536);
    auto next = started;
    const p2p_resource_slot& slot = transfer.resources[0];
    for (size_t at = 0; at < song.size() && !done; at += 1200) {
      // Each deadline is counted from the one before and not from the current time, so a slow
      // saver call does not lower the rate. The first block comes one interval after the start.
      std::this_thread::sleep_until(next += per_block);
      // The last block is shorter: a song of 3000 bytes goes out as 1200, 1200 and 600.
      size_t n = std::min<size_t>(1200, song.size() - at);
      transfer.saver(slot.id, slot.id_length, "peer",
                     reinterpret_cast<const unsigned char*>(&song[at]), static_cast<uint32_t>(at),
                     static_cast<uint32_t>(n), slot.user_data);
    }
    transfer.saver_finished(slot.id, slot.id_length, "peer", 0, slot.user_data);
  });
  bool ok =
      reader("http://127.0.0.1:" + std::to_string(p2p_streaming_port(ctx)) + "/stream?id=" + id);
  // Taken before the clean-up, so that joining the thread and stopping the stream do not count.
  double ms = std::chrono::duration<double, std::milli>(clock_type::now() - started).count();
  // Once the reader has returned, the rest of the song is not needed. The thread is told to stop
  // and joined before p2p_stop_stream, so no block is delivered to a stream that has ended; the
  // join also has to come before the locals it refers to go away.
  done = true;
  network.join();
  p2p_stop_stream(ctx, record.resource.id, record.resource.id_length);
  std::remove(record.cache_path);
  return ok ? ms : -1;
}

// Takes a copy to sort, which must not be empty. With 9 runs the median is ms[4], the fifth
// fastest; with an even count it is the upper of the two middle values.
void report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s median %8.1f ms  worst %8.1f ms\n", what, ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : HARMOVANTA_BENCH_DATA;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  // Set before the context exists, so that every request goes to keep_request, which only records
  // it; stream_run plays the peer.
  p2p_stream_set_request_hook(keep_request);
  unsigned char own[P2P_ID_SIZE] = "bench-device";
  int error = 0;
  p2p_context* ctx =
      p2p_init("127.0.0.1", 9, 0, 0, 16, 0, 0, nullptr, nullptr, own, &error, nullptr);
  if (ctx == nullptr) {
    std::fprintf(stderr, "p2p_init failed: %d\n", error);
    return 1;
  }
  std::printf("first decoded frame, blocks at 64 KiB/s (goal: median under 500 ms)\n");
  for (const char* name : {"tone.flac", "tone.mp3"}) {
    std::string song = p2p_test::file_bytes(folder + "/" + name);
    if (song.empty()) continue;
    std::vector<double> streamed, local;
    for (int run = 0; run < runs; ++run) {
      double ms = stream_run(ctx, song, name, run, first_frame);
      // A failed run ends the series for this file, but the runs already measured are still
      // reported.
      if (ms < 0) {
        std::fprintf(stderr, "%s: no frame from the stream\n", name);
        break;
      }
      streamed.push_back(ms);
      // The file is timed right after each streamed run, so both series are taken under similar
      // load.
      auto started = clock_type::now();
      first_frame(folder + "/" + name);
      local.push_back(
          std::chrono::duration<double, std::milli>(clock_type::now() - started).count());
    }
    if (streamed.empty()) continue;
    report((std::string(name) + " streamed").c_str(), streamed);
    report((std::string(name) + " from the file (baseline)").c_str(), local);
    // Once to the end, while the blocks arrive: the same as from the file.
    core2::testing::reference_result streamed_whole;
    // Passes runs as the run number, one past the last used above, so this stream too gets a fresh
    // id and cache path. The time includes waiting for the blocks, so it grows with the size of
    // the song.
    double ms = stream_run(ctx, song, name, runs, [&](const std::string& url) {
      streamed_whole = core2::testing::reference_decode(url);
      return streamed_whole.opened;
    });
    core2::testing::reference_result file_whole =
        core2::testing::reference_decode(folder + "/" + name);
    // Equal means the same frame count and the same checksum, so a lost or misplaced block shows
    // even when the length matches.
    std::printf(
        "%s decoded to the end in %.0f ms: %lld frames, %s the file\n", name, ms,
        static_cast<long long>(streamed_whole.frames),
        streamed_whole.frames == file_whole.frames && streamed_whole.checksum == file_whole.checksum
            ? "equal to"
            : "DIFFERENT from");
  }
  p2p_free(ctx);
  return 0;
}
