// How the window answers while it works on a large catalogue: a probe timer due every 10 ms
// records how late it fires (its largest lateness is the longest the window went without handling
// an event) while a person types hostile patterns key by key at 1M rows, scrolls a marked result
// with Page Down, loads a 1M-row workbook and a 252 MiB .xls of empty shared strings, and exports
// the 1M rows. Each benchmark reports the largest lateness (`lateness_ms`, which should stay at
// or below 50) beside its time. Runs on Qt's offscreen platform unless QT_QPA_PLATFORM names
// another.
//
//   build/bench/window_benchmark
//   build/bench/window_benchmark --benchmark_filter=TypeHostile
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/tarivo_app.h"
#include "bench/catalogue_generator.h"
#include "core/import.h"
#include "tests/support/xls_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t ROWS = 1'000'000;
constexpr auto PROBE_INTERVAL = std::chrono::milliseconds(10);
// How long the window is watched after the last key, for the results and their marks to land.
constexpr int SETTLE_MS = 300;

const char* const HOSTILE_PATTERNS[] = {
    "^.|(?:.|.){18}\\d", "\\b\\w+\\b(?=.*zzz)|\\p{lu}", "(.)\\1{10}", "\\p{lu}", "zz.q",
};

// A timer due every PROBE_INTERVAL that keeps the largest delay past its due time.
class LatencyProbe {
 public:
  LatencyProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(PROBE_INTERVAL);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const Clock::time_point now = Clock::now();
      largest_ = std::max(largest_, now - last_ - PROBE_INTERVAL);
      last_ = now;
    });
  }
  void start() {
    largest_ = Clock::duration::zero();
    last_ = Clock::now();
    timer_.start();
  }
  // The largest lateness since start(), counting the time since the last tick as well.
  double stop_ms() {
    timer_.stop();
    largest_ = std::max(largest_, Clock::now() - last_ - PROBE_INTERVAL);
    return std::chrono::duration<double, std::milli>(largest_).count();
  }

 private:
  QTimer timer_;
  Clock::time_point last_;
  Clock::duration largest_{};
};

// Whether the window searches on a worker (it tells whether one is on its way).
template <typename App>
bool searching(const App& app) {
  if constexpr (requires { app.searching(); }) {
    return app.searching();
  } else {
    return false;
  }
}

// Handles the window's events until its searches have landed, then for `ms` more.
void settle(const tarivo::TarivoApp& app, int ms = SETTLE_MS) {
  while (searching(app)) QTest::qWait(1);
  QTest::qWait(ms);
}

struct Window {
  Window() {
    app.dialogs = [this](const tarivo::DialogRequest& request) {
      if (request.kind == tarivo::DialogRequest::Kind::OPEN_FILE ||
          request.kind == tarivo::DialogRequest::Kind::SAVE_FILE) {
        return answer;
      }
      last_box = request;
      return QString();
    };
    root.show();
    QApplication::processEvents();
  }
  QWidget root;
  tarivo::TarivoApp app{&root};
  QString answer;
  // The last message box the window showed.
  tarivo::DialogRequest last_box;
};

// The catalogue of the 1M-row generated workbook, loaded once.
const tarivo::HsnTable& large_catalogue() {
  static const tarivo::HsnTable table = tarivo::generate_catalogue(ROWS);
  return table;
}

// Types `pattern` key by key, strict mode off, into a window showing the 1M-row catalogue, and
// watches it until the last result has landed.
void BM_TypeHostile(benchmark::State& state) {
  const std::string pattern = HOSTILE_PATTERNS[state.range(0)];
  state.SetLabel(pattern);
  Window window;
  window.app.df = large_catalogue();
  window.app.strict->setChecked(false);
  LatencyProbe probe;
  double lateness = 0;
  for (auto _ : state) {
    window.app.query->clear();
    window.app.show_results(tarivo::HsnTable());
    probe.start();
    for (const QChar key : QString::fromStdString(pattern)) {
      QTest::keyClicks(window.app.query, QString(key));
      QTest::qWait(1);
    }
    // Then the keys that change no text.
    QTest::keyClick(window.app.query, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyClick(window.app.query, Qt::Key_Left);
    QTest::keyClick(window.app.query, Qt::Key_Right);
    settle(window.app);
    lateness = std::max(lateness, probe.stop_ms());
  }
  state.counters["lateness_ms"] = lateness;
  state.counters["rows_shown"] = static_cast<double>(window.app.results.size());
}
BENCHMARK(BM_TypeHostile)
    ->DenseRange(0, std::size(HOSTILE_PATTERNS) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Pages down through the 300 rows that a hostile pattern marks, each page's marks worked out.
void BM_ScrollWithMarks(benchmark::State& state) {
  Window window;
  window.app.df = large_catalogue();
  window.app.strict->setChecked(false);
  window.app.query->setText(QString::fromLatin1(HOSTILE_PATTERNS[0]));
  window.app.on_typing();
  settle(window.app, 1000);
  window.app.tree->setFocus();
  LatencyProbe probe;
  double lateness = 0;
  for (auto _ : state) {
    window.app.tree->scrollToTop();
    probe.start();
    for (int page = 0; page < 3; ++page) {
      QTest::keyClick(window.app.tree, Qt::Key_PageDown);
      QTest::qWait(100);
    }
    settle(window.app);
    lateness = std::max(lateness, probe.stop_ms());
  }
  state.counters["lateness_ms"] = lateness;
  state.counters["rows_shown"] = static_cast<double>(window.app.results.size());
}
BENCHMARK(BM_ScrollWithMarks)->Iterations(1)->Unit(benchmark::kMillisecond);

// Runs `command` once for each of the benchmark's iterations and returns the largest lateness of
// the probe over them.
template <typename Command>
double largest_lateness(benchmark::State& state, Command command) {
  LatencyProbe probe;
  double lateness = 0;
  for (auto _ : state) {
    probe.start();
    command();
    lateness = std::max(lateness, probe.stop_ms());
  }
  return lateness;
}

// "Upload Excel" of the 1M-row generated workbook, through to its success box.
void BM_Load(benchmark::State& state) {
  const std::filesystem::path workbook = tarivo::catalogue_workbook(ROWS);
  Window window;
  window.answer = QString::fromStdString(workbook.string());
  const double lateness = largest_lateness(state, [&] { window.app.upload_excel(); });
  state.counters["lateness_ms"] = lateness;
  state.counters["rows"] = static_cast<double>(window.app.df.size());
}
BENCHMARK(BM_Load)->Iterations(1)->Unit(benchmark::kMillisecond);

// "Upload Excel" of a 252 MiB .xls whose workbook stream is almost all empty shared strings (an
// SST record of 88 million, continued in CONTINUE records, before one sheet naming the first), in
// a compound file of 4096-byte sectors whose allocation table the DIFAT lists: work the reader
// does long before any row. The label says whether it loaded or was refused, and with what box.
void BM_LoadSharedStringsXls(benchmark::State& state) {
  const std::filesystem::path workbook =
      std::filesystem::temp_directory_path() / "tarivo_window_benchmark_shared_strings.xls";
  {
    namespace fixture = tarivo::test_support;
    constexpr std::size_t STREAM_BYTES = std::size_t{252} << 20;
    // 3 bytes a string, the few records around them aside.
    constexpr auto STRINGS = static_cast<std::uint32_t>((STREAM_BYTES - 8192) / 3);
    const std::string sheet = fixture::record(0x00FD, fixture::cell(0, 0) + fixture::le32(0));
    const std::string file = fixture::compound_file(
        fixture::workbook_stream(8, fixture::empty_shared_strings(STRINGS), {{"Sheet1", sheet}}),
        "Workbook", false, 12);
    std::ofstream out(workbook, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out.flush()) {
      state.SkipWithError("the workbook cannot be written to the temporary folder");
      return;
    }
  }
  Window window;
  window.answer = QString::fromStdString(workbook.string());
  const double lateness = largest_lateness(state, [&] { window.app.upload_excel(); });
  std::filesystem::remove(workbook);
  state.counters["lateness_ms"] = lateness;
  state.counters["rows"] = static_cast<double>(window.app.df.size());
  const bool refused = window.last_box.kind == tarivo::DialogRequest::Kind::FAILURE;
  state.SetLabel((refused ? "refused: " : "loaded: ") +
                 window.last_box.text.left(120).simplified().toStdString());
}
BENCHMARK(BM_LoadSharedStringsXls)->Iterations(1)->Unit(benchmark::kMillisecond);

// "Export Results" of the 1M-row catalogue, through to its success box.
void BM_Export(benchmark::State& state) {
  const std::filesystem::path target =
      std::filesystem::temp_directory_path() / "tarivo_window_benchmark_export.xlsx";
  Window window;
  window.app.df = large_catalogue();
  window.answer = QString::fromStdString(target.string());
  const double lateness = largest_lateness(state, [&] { window.app.export_results(); });
  std::filesystem::remove(target);
  state.counters["lateness_ms"] = lateness;
}
BENCHMARK(BM_Export)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  benchmark::Initialize(&argc, argv);
  QApplication application(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
