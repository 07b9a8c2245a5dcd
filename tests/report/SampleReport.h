// A realistic test report for the writer's tests: a bench and unit identity, the test, its
// results, relay settings, three relay events and 2000 rows of a pull to break.
#pragma once

#include "platform/TestReport.h"

#include <cmath>
#include <string>

namespace rudu::test {

// Builds one fixed report in memory and returns it by value. The sections, events, peak, valley
// and footer are literals, and only the 2000 rows are computed, so two calls give equal reports
// with no clock or file involved. The peak, the final reading and the curve repeat the same
// numbers in several places, so a change to one has to be carried to the others.
inline rudu::report::TestReport SampleReport() {
  using rudu::report::Event;
  using rudu::report::Section;
  rudu::report::TestReport report;
  report.labName = "Northfield Materials Lab";
  report.title = "Test Report";
  report.sections = {
      Section{"Unit and sensor",
              {{"Unit name", "Bench 3 conditioner"},
               {"Unit serial", "123456"},
               {"Firmware", "4.12"},
               {"Sensor serial", "SN-88231"},
               {"Calibration", "Shunt, 2026-11-02"}},
              false},
      Section{"Test",
              {{"Started", "2026-12-15 14:05:10"},
               {"Stopped", "2026-12-15 14:05:30"},
               {"Start method", "Automatic, above 5 lbf"},
               {"Stop method", "Break detect, 40 %"},
               {"Sample area", "0.25 in²"},
               {"Test unit", "lbf"}},
              false},
      Section{"Results",
              {{"Peak (lbf)", "1234.5 lbf at 12.34 s"},
               {"Valley (lbf)", "-3.2 lbf at 0.50 s"},
               {"Final reading (lbf)", "40.1 lbf at 19.99 s"}},
              true},
      Section{"Relay settings",
              {{"Relay 1", "On above 500 lbf, off below 450 lbf"},
               {"Relay 2", "On at the peak, latched"}},
              false},
  };
  // The third value counts relays from 0 while the text counts from 1: relay 0 is "Relay 1".
  report.events = {
      {4.20, PLOT_MARK_RELAY_ON, 0, "Relay 1 on"},
      {12.34, PLOT_MARK_RELAY_ON, 1, "Relay 2 on"},
      {15.10, PLOT_MARK_RELAY_OFF, 0, "Relay 1 off"},
  };
  report.unitLabel = "lbf";
  for (int i = 0; i < 2000; ++i) {
    const double t = i * 0.01;
    // A quarter sine climbs from 0 to 1234.5 at 12.34 s. The decay then starts from 40.1 + 1194.4
    // = 1234.5, so the curve has no jump, and it has settled at 40.1 by the last row, 1999 * 0.01
    // = 19.99 s.
    const double v = t < 12.34 ? 1234.5 * std::sin(t / 12.34 * 1.5707963)
                               : 40.1 + 1194.4 * std::exp(-(t - 12.34) * 3);
    report.rows.push_back({t, v});
  }
  report.peakTime = 12.34;
  report.peak = 1234.5;
  report.valleyTime = 0.5;
  report.valley = -3.2;
  report.footer = "Strandline RUDU 2.0.0, report made 2026-12-15 14:06:00";
  return report;
}

}  // namespace rudu::test
