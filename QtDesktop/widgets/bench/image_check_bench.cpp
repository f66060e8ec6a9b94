// The image bomb served as artwork: a PNG whose header promises 23,000 x
// 23,000 pixels, checked as the artwork download checks a file
// (checkImageFile) and loaded as a list item loads a thumbnail
// (loadBoundedImage at 90 x 90): the time of each (median and worst of 20)
// and how far the process's peak memory grew (goal: refused within 50 ms
// and 50 MB), against the check of an ordinary 600 x 600 cover in the same
// run as the baseline.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "black_png.h"
#include "bounded_image.h"

namespace {

using clock_type = std::chrono::steady_clock;

long peak_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Median and worst of 20 runs, in ms.
std::pair<double, double> time_of(const std::function<void()>& body) {
  std::vector<double> ms;
  for (int i = 0; i < 20; ++i) {
    const auto began = clock_type::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - began).count());
  }
  std::sort(ms.begin(), ms.end());
  return {(ms[9] + ms[10]) / 2, ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString bomb = dir.filePath(QStringLiteral("bomb.png"));
  const QString cover = dir.filePath(QStringLiteral("cover.png"));
  {
    QFile file(bomb);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(blackPng(23000));
  }
  QImage picture(600, 600, QImage::Format_RGB32);
  picture.fill(Qt::darkRed);
  if (!picture.save(cover, "PNG")) return 1;

  bool refused = true;
  const long before = peak_kb();
  const auto check = time_of([&] { refused &= checkImageFile(bomb) == ImageVerdict::TooLarge; });
  const auto thumbnail =
      time_of([&] { refused &= loadBoundedImage(bomb, QSize(90, 90)).isNull(); });
  const long grown = peak_kb() - before;
  bool fine = true;
  const auto base = time_of([&] { fine &= checkImageFile(cover) == ImageVerdict::Fine; });
  std::printf(
      "a %lld-byte PNG of 23,000 x 23,000 pixels: the download's check %s it in %.2f ms median, "
      "%.2f ms worst; a list item's thumbnail load: %.2f ms median, %.2f ms worst; peak memory "
      "grew by %.1f MB (goal: within 50 ms and 50 MB); the check of a 600 x 600 cover: %.2f ms "
      "median (baseline%s); ratio %.4f\n",
      static_cast<long long>(QFile(bomb).size()), refused ? "refused" : "DID NOT REFUSE",
      check.first, check.second, thumbnail.first, thumbnail.second, grown / 1024.0, base.first,
      fine ? "" : ", NOT READ", check.first / base.first);
  const bool met = refused && check.second < 50 && thumbnail.second < 50 && grown < 50 * 1024;
  std::printf("%s\n", met ? "goal met" : "GOAL MISSED");
  return 0;
}
