// Times of the fleet window against a simulated /22 (1,022 units), printed
// for people to compare; nothing is asserted. Run it in a network namespace:
//   unshare -n sh -c 'ip link set lo up && build/bin/kvl_fleet_window_measure'
// It prints the time of a plain ScanFleet of the addresses (what kvlctl scan
// does), the time of the window's search of the same addresses until the last
// row is in the table, the longest lateness of a 10 ms timer during that
// search (how long a GUI event waited at most), and the times of sorting and
// filtering the table.
//   kvl_fleet_window_measure --search TARGETS
// only times the window's search of TARGETS against whatever answers there
// (scripts/bench-fleet.sh starts the units and the silent addresses).

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "address/Targets.h"
#include "exchange/HttpExchange.h"
#include "fleet/FleetReader.h"
#include "fleet/FleetScan.h"
#include "fleet/FleetSortFilter.h"
#include "fleet/FleetTableModel.h"
#include "fleet/FleetWindow.h"
#include "support/ChildProcess.h"
#include "ui/KvlApplication.h"

namespace {

constexpr const char* kTarget = "127.0.76.0/22";
constexpr const char* kPassword = "measure";

double Millis(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kvl;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const bool searchOnly = argc == 3 && std::string_view(argv[1]) == "--search";
  // A search of the caller's units uses the caller's password setting; the
  // fleet started here has its own.
  if (!searchOnly) setenv("KVL_DEVICE_PASSWORD", kPassword, 1);
  TApplication app(argc, argv);
  const kvl::THttpLibrary httpLibrary;

  if (searchOnly) {
    TFleetWindow window;
    window.show();
    window.SetTargets(QString::fromLocal8Bit(argv[2]));
    QObject::connect(&window, &TFleetWindow::WorkFinished, &app, &QApplication::quit);
    QElapsedTimer timer;
    timer.start();
    window.StartSearch();
    app.exec();
    std::printf("window search of %s: %.0f ms, %d rows, %s\n", argv[2], Millis(timer),
                window.Model().rowCount(), window.ProgressText().toUtf8().constData());
    return 0;
  }

  kvl::test::TChildProcess sim(KVL_DEVICE_SIM_PATH,
                               {"--fleet", kTarget, "--ck-every", "4", "--password", kPassword});
  if (!sim.WaitForOutput("port 80", std::chrono::seconds(30))) {
    std::fprintf(stderr, "the simulated fleet did not start: %s\n", sim.Errors().c_str());
    return 1;
  }
  const std::vector<std::string> addresses = kvl::ExpandTargets({kTarget}).addresses;

  QElapsedTimer timer;
  timer.start();
  const auto outcome = kvl::ScanFleet(addresses, kvl::TDevicePasswords(kPassword));
  const double readFleetMs = Millis(timer);
  std::printf("ScanFleet of %zu addresses: %.0f ms, found %zu\n", addresses.size(), readFleetMs,
              outcome.progress.found);

  TFleetWindow window;
  window.show();
  window.SetTargets(QString::fromLatin1(kTarget));
  QElapsedTimer tick;
  double worstLateMs = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    worstLateMs = std::max(worstLateMs, Millis(tick) - 10.0);
    tick.restart();
  });
  QObject::connect(&window, &TFleetWindow::WorkFinished, &app, &QApplication::quit);
  timer.restart();
  tick.start();
  probe.start();
  window.StartSearch();
  app.exec();
  probe.stop();
  const double searchMs = Millis(timer);
  std::printf("window search: %.0f ms until %d rows are in the table (%.2f x ScanFleet)\n",
              searchMs, window.Model().rowCount(), searchMs / readFleetMs);
  std::printf("longest wait of a GUI event during the search: %.1f ms\n", worstLateMs);

  TFleetSortFilter& view = window.View();
  double worstSortMs = 0;
  for (int column = 0; column < TFleetTableModel::ColumnTotal(); ++column) {
    for (Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
      timer.restart();
      view.sort(column, order);
      worstSortMs = std::max(worstSortMs, Millis(timer));
    }
  }
  std::printf("sorting %d rows by any column: at most %.1f ms\n", window.Model().rowCount(),
              worstSortMs);
  double worstFilterMs = 0;
  for (const char* text : {"ЦК", "127.0.77", "multicast", "", "нет ответа"}) {
    timer.restart();
    view.SetFilterText(QString::fromUtf8(text));
    worstFilterMs = std::max(worstFilterMs, Millis(timer));
  }
  timer.restart();
  view.SetShowUnanswered(true);
  worstFilterMs = std::max(worstFilterMs, Millis(timer));
  std::printf("filtering them: at most %.1f ms\n", worstFilterMs);
  return 0;
}
