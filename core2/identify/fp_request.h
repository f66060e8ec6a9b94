// The fingerprinter's work items: one recording or library file to
// fingerprint (compute) and upload (send).
//
// core2::fp_identify_request: a raw microphone recording to identify; its
//   send uploads the fingerprint for recognition and registers the pending
//   identification (identify_keeper.h), or ends it at once with -1 when no
//   fingerprint came (and deletes the recording).
// core2::fp_figerprint_request: a library song's file whose fingerprint is
//   stored by the web service for the song.
// core2::fp_recognize_request: a library song's file to be recognised; the
//   answer rewrites the song's tags.
//
// A fingerprint is kept only when it is not empty and the source decoded at
// least 95 % of its packets.
//
// Threads: made by the poster, then run (compute, send) and deleted by one
// fingerprinter thread.
#ifndef HARMOVANTA_CORE2_IDENTIFY_FP_REQUEST_H_
#define HARMOVANTA_CORE2_IDENTIFY_FP_REQUEST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/function.hpp>

namespace core2 {

class FPMediaGraph;

class fp_request {
 public:
  fp_request(int priority, const std::string& path, std::int64_t song_id, int tag);
  virtual ~fp_request();

  fp_request(const fp_request&) = delete;
  fp_request& operator=(const fp_request&) = delete;

  // Fills `fingerprint` (left empty when no usable one came).
  virtual void compute() = 0;
  virtual void send() = 0;
  void run() {
    compute();
    send();
  }

  const int priority;
  std::vector<std::uint8_t> fingerprint;
  const std::string path;  // UTF-8
  const std::int64_t song_id;
  const int tag;

 protected:
  // Runs the graph's fingerprinting pass into `fingerprint`.
  void compute_from(std::unique_ptr<FPMediaGraph> graph);
};

class fp_identify_request : public fp_request {
 public:
  // (error, recognised-song id, counter).
  using completion = boost::function<void(int, std::int64_t, int)>;

  fp_identify_request(const std::string& path, int rate, int channels, bool swap,
                      const completion& done, int counter, int tag);

  void compute() override;
  void send() override;

 private:
  const int _rate;
  const int _channels;
  const bool _swap;
  const completion _done;
  const int _counter;
};

class fp_figerprint_request : public fp_request {
 public:
  fp_figerprint_request(std::int64_t song_id, const std::string& path, const std::string& server_id,
                        const std::string& upload_id, int tag);

  void compute() override;
  void send() override;

 private:
  const std::string _server_id;
  const std::string _upload_id;
};

class fp_recognize_request : public fp_request {
 public:
  fp_recognize_request(std::int64_t song_id, const std::string& path, int tag);

  void compute() override;
  void send() override;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IDENTIFY_FP_REQUEST_H_
