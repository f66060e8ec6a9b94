// Cost of painting a list row's three-slice background, as the rows of
// every list do many times a second while the user scrolls. Baseline: the
// same row drawn from one ready image of the row's size (the least any
// painter can do); the three-slice drawing stretches its middle piece on
// every call.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "painting.h"

namespace {

constexpr int kRowWidth = 760;
constexpr int kRowHeight = 32;

QPixmap piece(int width, const QColor& color) {
  QPixmap pixmap(width, kRowHeight);
  pixmap.fill(color);
  return pixmap;
}

void BM_ReadyRowImageBaseline(benchmark::State& state) {
  QImage target(kRowWidth, kRowHeight * 4, QImage::Format_ARGB32_Premultiplied);
  const QPixmap row = piece(kRowWidth, QColor(60, 60, 60, 80));
  QPainter painter(&target);
  int y = 0;
  for (auto _ : state) {
    painter.drawPixmap(0, y, row);
    y = (y + kRowHeight) % (kRowHeight * 4);
  }
}
BENCHMARK(BM_ReadyRowImageBaseline);

void BM_DrawHorizontalThreeSlice(benchmark::State& state) {
  QImage target(kRowWidth, kRowHeight * 4, QImage::Format_ARGB32_Premultiplied);
  const QPixmap left = piece(39, QColor(60, 60, 60, 80));
  const QPixmap middle = piece(39, QColor(60, 60, 60, 80));
  const QPixmap right = piece(39, QColor(60, 60, 60, 80));
  QPainter painter(&target);
  int y = 0;
  for (auto _ : state) {
    drawHorizontalThreeSlice(&painter, QRect(0, y, kRowWidth, kRowHeight), left, middle, right);
    y = (y + kRowHeight) % (kRowHeight * 4);
  }
}
BENCHMARK(BM_DrawHorizontalThreeSlice);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
