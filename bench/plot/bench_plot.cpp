// The Test Plot with a full test of 109,999 rows in memory:
//   BM_ReadFullTest     the window's first read of the whole test from the feed, in slices
//   BM_Decimate         thinning the rows for a plot 1200 pixels wide
//   BM_Redraw           one redraw as the refresh timer does it: thinning, the series replaced,
//                       the axes and markers set, and the chart painted (offscreen)
//   BM_RedrawZoomed     the same with a tenth of the test on the time axis
//
//   bench_plot [--benchmark_filter=...]     (QT_QPA_PLATFORM defaults to offscreen)
#include "platform/TestPlot.h"
#include "platform/qt/plot/Decimate.h"
#include "platform/qt/plot/TestPlotWindow.h"

#include <QApplication>
#include <QLineSeries>
#include <QValueAxis>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 109999;

std::vector<PlotRow> fullTest() {
  std::vector<PlotRow> rows(kRows);
  for (int i = 0; i < kRows; ++i) {
    const double t = i / 120.0;
    rows[static_cast<std::size_t>(i)] = {
        t, 500 * std::sin(t / 40) + 20 * std::sin(t * 7) + (i % 13) * 0.3};
  }
  return rows;
}

const std::vector<PlotRow>& rows() {
  static const std::vector<PlotRow> all = fullTest();
  return all;
}

int status(PlotStatus* s) {
  *s = {PLOT_SOURCE_TEST, 1, 0, kRows, 1, "lbf", 0, 1};
  return 0;
}

int readRows(int, unsigned, long long* from, int max, PlotRow* out) {
  int n = 0;
  for (long long i = *from; i < kRows && n < max; ++i)
    out[n++] = rows()[static_cast<std::size_t>(i)];
  return n;
}

int readMarkers(int, unsigned, PlotMarker* out, int max) {
  const PlotMarker marks[] = {
      {100, PLOT_MARK_RELAY_ON, 0}, {400, PLOT_MARK_RELAY_OFF, 0}, {0, PLOT_MARK_AUTO_START, 0}};
  int n = 0;
  for (const PlotMarker& m : marks)
    if (n < max) out[n++] = m;
  return n;
}

const TestPlotFeed kFeed{status, readRows, readMarkers, status, nullptr, nullptr};

std::unique_ptr<rudu::qt::plot::TestPlotWindow> shownWindow() {
  auto window = std::make_unique<rudu::qt::plot::TestPlotWindow>();
  window->resize(1280, 720);
  window->show();
  QCoreApplication::processEvents();
  window->refresh();
  QCoreApplication::processEvents();
  return window;
}

void BM_ReadFullTest(benchmark::State& state) {
  for (auto _ : state) {
    rudu::qt::plot::PlotData data;
    data.refresh(kFeed);
    benchmark::DoNotOptimize(data.rows().size());
  }
}
BENCHMARK(BM_ReadFullTest)->Unit(benchmark::kMillisecond);

void BM_Decimate(benchmark::State& state) {
  for (auto _ : state) {
    auto points = rudu::qt::plot::decimateMinMax(rows(), 0, rows().back().time, 1200);
    benchmark::DoNotOptimize(points.data());
  }
}
BENCHMARK(BM_Decimate)->Unit(benchmark::kMillisecond);

void redrawAndPaint(benchmark::State& state, bool zoomed) {
  auto window = shownWindow();
  if (zoomed) {
    window->setAutoscale(false);
    window->timeAxis()->setRange(300, 300 + rows().back().time / 10);
  }
  for (auto _ : state) {
    window->redraw();
    window->chartView()->viewport()->repaint();
  }
  state.counters["points"] = static_cast<double>(window->valueSeries()->count());
}

void BM_Redraw(benchmark::State& state) {
  redrawAndPaint(state, false);
}
BENCHMARK(BM_Redraw)->Unit(benchmark::kMillisecond);

void BM_RedrawZoomed(benchmark::State& state) {
  redrawAndPaint(state, true);
}
BENCHMARK(BM_RedrawZoomed)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  SetTestPlotFeed(&kFeed);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
