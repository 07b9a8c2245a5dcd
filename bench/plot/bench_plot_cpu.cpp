// CPU while the Test Plot follows the unit at 120 readings a second: the program's main panel
// on the Qt front end against the in-process simulator, streaming for SECONDS with no plot, then
// recording a test for SECONDS with the Test Plot open, then SECONDS more with the plot closed.
// Reports the process's CPU time (all threads, simulator included) per wall-clock second for
// each phase, the plot's redraws and feed reads per second, and the plot's rows. The goal: the
// plot open costs at most 5 % of one core over the main panel alone, redraws no more often than
// it reads the feed, and a closed plot neither redraws nor costs anything.
//
//   xvfb-run -a bench_plot_cpu [SECONDS]     (default 30)
#include "Strandline.h"
#include "measure/MainPanelFunctions.h"
#include "measure/Timers.h"
#include "platform/Backend.h"
#include "platform/UserInterface.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/plot/TestPlotWindow.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "tests/support/SimFixture.h"

#include <QApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

double cpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
  };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// Runs the GUI thread's events for a while; returns the CPU share over it (1.0 = one core).
double runFor(std::chrono::seconds duration) {
  const double cpu0 = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < duration) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(1ms);
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  return (cpuSeconds() - cpu0) / wall.count();
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: bench_plot_cpu [SECONDS]\n");
    return 2;
  }
  rudu::qt::QtFrontEnd frontEnd(argc, argv);

  RegisterStrandlineCallbacks();
  mainpanel = LoadPanel(0, "Strandline.uir", MAINPANEL);
  helppanel = LoadPanel(0, "Strandline.uir", HELPPANEL);
  autotest = LoadPanel(0, "Strandline.uir", AUTOTESTPANEL);
  limitpanel = LoadPanel(0, "Strandline.uir", AUTORELAYPANEL);
  menubar = LoadMenuBar(mainpanel, "Strandline.uir", MENUBAR);
  if (mainpanel <= 0 || menubar <= 0) {
    std::fprintf(stderr, "bench_plot_cpu: %s\n", GetUILoadError());
    return 2;
  }

  rudu::test::SimStackOptions options;
  options.scenario.units[0].state().board.sampleRate = 120;
  rudu::test::SimStack stack(options);
  if (!stack.error().empty()) {
    std::fprintf(stderr, "bench_plot_cpu: %s\n", stack.error().c_str());
    return 2;
  }
  rudu::test::UnderDataLock([] {
    Cell.Status = STATUS_IDLE;
    Cell.UnitSampleRate = 120;
    Cell.Sensor[0].SetupLevel = 2;
    Cell.Sensor[0].Calibration.SensorType = SENSOR_LOAD;
    Cell.Sensor[0].Setup.Units = UNIT_LBS;
  });
  SetTimerSampleRate();
  InitTestData(::Test, 1, 1, 1, 1, 1);
  QuorvelOpMode = OPMODE_CONNECTED;
  int index = 0;
  GetIndexFromValue(mainpanel, MAINPANEL_MODESWITCH, &index, static_cast<int>(MODESWITCH_CONNECT));
  SetCtrlIndex(mainpanel, MAINPANEL_MODESWITCH, index);
  SetMainPanelAndMenus(Cell.Status);
  stack.simulator().setProfile(1, sim::LoadProfile::sine(400, 300, 7.0));
  DisplayPanel(mainpanel);

  SetModeSwitch(MODESWITCH_TEST);
  runFor(2s);  // settle
  const double streaming = runFor(std::chrono::seconds(seconds));

  rudu::ui::DispatchMenuPick(menubar, MENUBAR_TEST_TESTPLOT);
  rudu::ui::DispatchControlEvent(mainpanel, MAINPANEL_START, EVENT_COMMIT);
  auto* plot = frontEnd.backend().testPlot();
  if (!plot) {
    std::fprintf(stderr, "bench_plot_cpu: the Test Plot did not open\n");
    return 1;
  }
  const long long redraws0 = plot->redraws(), refreshes0 = plot->refreshes();
  const double plotting = runFor(std::chrono::seconds(seconds));
  const long long redraws1 = plot->redraws(), refreshes1 = plot->refreshes();
  const std::size_t rows = plot->data().rows().size();

  plot->close();
  const double closed = runFor(std::chrono::seconds(seconds));
  const long long redraws2 = plot->redraws();

  const auto perSecond = [&](long long n) { return static_cast<double>(n) / seconds; };
  std::printf("CPU streaming 120 readings/s, main panel only:    %5.1f %% of one core\n",
              streaming * 100);
  std::printf(
      "CPU streaming 120 readings/s, Test Plot of a test: %5.1f %% of one core, %5.1f redraws/s "
      "(%5.1f feed reads/s, %zu rows plotted)\n",
      plotting * 100, perSecond(redraws1 - redraws0), perSecond(refreshes1 - refreshes0), rows);
  std::printf(
      "CPU streaming 120 readings/s, Test Plot closed:    %5.1f %% of one core, %5.1f redraws/s\n",
      closed * 100, perSecond(redraws2 - redraws1));
  const bool cpuGoal = plotting <= streaming + 0.05;
  const bool redrawGoal = redraws1 - redraws0 <= refreshes1 - refreshes0 && redraws2 == redraws1;
  std::printf(
      "Goal (plot <= main panel + 5 %% of a core; redraws <= feed reads; none closed): %s\n",
      cpuGoal && redrawGoal ? "met" : "missed");

  rudu::test::UnderDataLock([] {
    Cell.Status = STATUS_READY;
    ::Test.AutoTestState = 0;
  });
  SetModeSwitch(MODESWITCH_CONNECT);
  DiscardMenuBar(menubar);
  for (int panel : rudu::ui::LoadedPanels()) DiscardPanel(panel);
  return rows > 0 ? 0 : 1;
}
